/*
 * Builds shader programs against a recording renderer, which notes the stages and sources it is
 * asked to compile and fails those a test lists, so no GPU is needed. Programs come either from
 * one combined text, cut at bracketed stage markers, or from six separate sources. The two ways
 * differ on failure: the combined text stops at the first stage that fails, while the six sources
 * carry on with the rest. Programs made through the manager stay registered in a singleton even
 * when their build fails, so those tests kill them at the end.
 */
#include "engine3d/core/idcounter.h"
#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/renderer.h"
#include "tests/engine3d/recordingrenderer.h"

#include "tests/support/testmain.h"

#include <QtCore/QTemporaryDir>

#include <cstring>

using namespace gxl3d;

class Testgpuprogram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void combinedText_data();
    void combinedText();
    void combinedTextFromFile();
    void sixSourcesGoOnAfterAFailure();
    void combinedTextStopsAtTheFirstFailure();
    void namesAndSlots();
    void nullRenderer();
    void managerRegistersOnce();
};

// Stage numbers follow from the row with all six markers: 0 vertex, 1 pixel, 2 geometry, 3
// tessellation control, 4 tessellation evaluation, 5 compute. In every row sources[i] is the text
// expected for stages[i].
void Testgpuprogram::combinedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("built");
    QTest::addColumn<QList<int>>("stages");
    QTest::addColumn<QStringList>("sources");

    // A vertex stage alone is refused before anything reaches the renderer, whereas a compute
    // stage alone, in the next row, is enough.
    QTest::newRow("vertex only: nothing compiled")
        << QStringLiteral("[Vertex_Shader]\nvoid main() {}\n") << false << QList<int>{} << QStringList{};
    // The source begins right after the closing bracket, so the newline behind the marker stays in
    // it.
    QTest::newRow("compute only") << QStringLiteral("[Compute_Shader]\nC") << true << QList<int>{5}
                                  << QStringList{QStringLiteral("\nC")};
    QTest::newRow("vertex then pixel")
        << QStringLiteral("[Vertex_Shader]V\n[Pixel_Shader]P\n") << true << QList<int>{0, 1}
        << QStringList{QStringLiteral("V\n"), QStringLiteral("P\n")};
    // Where a marker stands in the text only decides how the text is cut; the stages are still
    // compiled by number, vertex first.
    QTest::newRow("pixel then vertex: the same program")
        << QStringLiteral("[Pixel_Shader]P\n[Vertex_Shader]V\n") << true << QList<int>{0, 1}
        << QStringList{QStringLiteral("V\n"), QStringLiteral("P\n")};
    QTest::newRow("all six, compiled in stage order")
        << QStringLiteral("[Compute_Shader]C[TessEval_Shader]E[Geometry_Shader]G[Pixel_Shader]P"
                          "[TessControl_Shader]T[Vertex_Shader]V")
        << true << QList<int>{0, 1, 2, 3, 4, 5}
        << QStringList{QStringLiteral("V"), QStringLiteral("P"), QStringLiteral("G"), QStringLiteral("T"),
                       QStringLiteral("E"), QStringLiteral("C")};
    // The second vertex marker is not a cut, so it stays in the pixel source as plain text.
    QTest::newRow("a repeated marker: only the first cuts")
        << QStringLiteral("[Vertex_Shader]A[Pixel_Shader]P[Vertex_Shader]B") << true << QList<int>{0, 1}
        << QStringList{QStringLiteral("A"), QStringLiteral("P[Vertex_Shader]B")};
    QTest::newRow("no marker") << QStringLiteral("void main() {}") << false << QList<int>{} << QStringList{};
}

void Testgpuprogram::combinedText()
{
    QFETCH(QString, text);
    QFETCH(bool, built);
    QFETCH(QList<int>, stages);
    QFETCH(QStringList, sources);
    RecordingRenderer renderer;
    GpuProgram program;
    const QByteArray bytes = text.toUtf8();
    QCOMPARE(program.load_from_memory(&renderer, bytes.constData(), size_t(bytes.size())), built);
    QCOMPARE(renderer.compiled, stages);
    QCOMPARE(renderer.sources, sources);
    // After the build the program itself must hold each stage's source and flag it as compiled.
    // Rows that build nothing have no stages, and the loop does not run.
    for (int i = 0; i < stages.size(); ++i) {
        QCOMPARE(QString::fromUtf8(program.get_stage_source(stages[i])), sources[i]);
        QVERIFY(program.get_data()->compiled[stages[i]]);
    }
}

void Testgpuprogram::combinedTextFromFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program.glsl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Pixel_Shader]P[Vertex_Shader]V");
    // Closing flushes the text to disk before the manager opens the same path.
    file.close();
    RecordingRenderer renderer;
    GpuProgram *program = GpuProgramMgr::get_instance()->create_gpu_program_from_file(
        &renderer, path.toUtf8().constData(), "from file");
    QVERIFY(program->is_built());
    QCOMPARE(renderer.sources, (QStringList{QStringLiteral("V"), QStringLiteral("P")}));
    // A file that cannot be read still gives a program, registered but not built, so the caller
    // must check is_built() and not the pointer.
    GpuProgram *missing = GpuProgramMgr::get_instance()->create_gpu_program_from_file(
        &renderer, dir.filePath(QStringLiteral("none.glsl")).toUtf8().constData(), "missing");
    QVERIFY(!missing->is_built());
    QVERIFY(GpuProgramMgr::get_instance()->contains(missing));
    // The manager outlives this test, so both programs are killed here, the failed one too.
    GpuProgramMgr::get_instance()->kill_resource(&renderer, program);
    GpuProgramMgr::get_instance()->kill_resource(&renderer, missing);
}

// Expects stages 0, 2, 1: geometry comes before pixel here, unlike in combined text, and both are
// compiled although vertex has failed.
void Testgpuprogram::sixSourcesGoOnAfterAFailure()
{
    // Has to exist before the program is created, since the messages checked below are logged
    // during the build.
    EngineLogCapture log;
    RecordingRenderer renderer;
    renderer.failingStages = {0};
    GpuProgramMgr *manager = GpuProgramMgr::get_instance();
    GpuProgram *program
        = manager->create_gpu_program(&renderer, "V", "P", "G", nullptr, nullptr, nullptr, "broken vertex");
    QVERIFY(!program->is_built());
    // Vertex, tessellation control, tessellation evaluation, geometry, pixel,
    // compute; the missing ones are skipped.
    QCOMPARE(renderer.compiled, (QList<int>{0, 2, 1}));
    QVERIFY(manager->contains(program));
    QVERIFY(log.messages().contains(QStringLiteral("GPU program broken vertex - Vertex shader error: error in stage 0")));
    QVERIFY(log.messages().contains(QStringLiteral("GPU program broken vertex - Vertex shader: error in stage 0")));
    // The error text starts with a newline and leaves out the program's name, which only the log
    // lines carry.
    QCOMPARE(QString::fromUtf8(program->get_error_text()), QStringLiteral("\nVertex shader error: error in stage 0"));
    // The flags are kept per stage: pixel counts as compiled even though the program as a whole is
    // not built.
    QVERIFY(!program->get_data()->compiled[0]);
    QVERIFY(program->get_data()->compiled[1]);
    manager->kill_resource(&renderer, program);
}

// Vertex fails, so the pixel stage never reaches the renderer and only stage 0 is recorded.
void Testgpuprogram::combinedTextStopsAtTheFirstFailure()
{
    RecordingRenderer renderer;
    renderer.failingStages = {0};
    GpuProgram program;
    const char text[] = "[Vertex_Shader]V[Pixel_Shader]P";
    QVERIFY(!program.load_from_memory(&renderer, text, sizeof text));
    QCOMPARE(renderer.compiled, QList<int>{0});
}

void Testgpuprogram::namesAndSlots()
{
    GpuProgram program;
    QCOMPARE(QString::fromUtf8(program.get_model_view_projection_matrix_name()),
             QStringLiteral("gxl3d_ModelViewProjectionMatrix"));
    QCOMPARE(QString::fromUtf8(program.get_viewport_name()), QStringLiteral("gxl3d_Viewport"));
    // Null is accepted as a name and read back as null; the default does not return.
    program.set_view_matrix_name(nullptr);
    QCOMPARE(program.get_view_matrix_name(), nullptr);
    QCOMPARE(QString::fromUtf8(program.get_attrib_name(5)), QStringLiteral("gxl3d_Tangent"));
    // Slot 10 is valid but has no default name, so it gives null just as the invalid slot 16 does.
    QCOMPARE(program.get_attrib_name(10), nullptr);
    // Valid slots run from 0 to 15, so 16 is the first one refused.
    QVERIFY(!program.set_attrib_name(16, "extra"));
    QCOMPARE(program.get_attrib_name(16), nullptr);
    // Cleared by hand so that the true value found after the rename can only come from
    // set_attrib_name.
    program.get_data()->locations_changed = false;
    QVERIFY(program.set_attrib_name(15, "gxl3d_Weights"));
    QVERIFY(program.get_data()->locations_changed);
    QCOMPARE(QString::fromUtf8(program.get_attrib_name(15)), QStringLiteral("gxl3d_Weights"));

    GpuProgramData *data = program.get_data();
    QCOMPARE(QString::fromUtf8(data->get_entry_name(3)), QStringLiteral("HS"));
    QCOMPARE(QString::fromUtf8(data->get_entry_name(0)), QStringLiteral("VS"));
    QCOMPARE(QString::fromUtf8(data->get_entry_name(5)), QStringLiteral("main"));
    // 300 characters are cut to 127. The string is a temporary that is gone by the next line, so
    // the name must have been copied.
    data->set_entry_name(3, std::string(300, 'e').c_str());
    QCOMPARE(int(strlen(data->get_entry_name(3))), 127);
    QCOMPARE(data->program, 0u);
    QVERIFY(!data->linked);
    // A length of zero or a null text is refused.
    QVERIFY(!data->set_compile_log(1, "x", 0));
    QVERIFY(!data->set_compile_log(1, nullptr, 4));
    QVERIFY(data->set_compile_log(1, "longer log", 10));
    // A shorter log must replace the longer one completely. If only five bytes were overwritten,
    // the text would read "shortr log".
    QVERIFY(data->set_compile_log(1, "short", 5));
    QCOMPARE(QString::fromUtf8(data->get_compile_log(1)), QStringLiteral("short"));
}

void Testgpuprogram::nullRenderer()
{
    GpuProgram program;
    QVERIFY(!program.load_shader_from_memory(nullptr, 0, "V", 1));
    // 17 is the length of the text without its terminating zero: 16 for the marker and one for C.
    QVERIFY(!program.load_from_memory(nullptr, "[Compute_Shader]C", 17));
    QVERIFY(!program.activate(nullptr));
    QVERIFY(!program.deactivate(nullptr));
    QVERIFY(!program.run_compute(nullptr, 1, 1, 1));
    // -1 is also what GL returns for a name it does not find, so callers need only one check.
    QCOMPARE(program.get_uniform_location(nullptr, "x"), -1);
    QCOMPARE(program.get_vertex_attrib_location(nullptr, "x"), -1);
    // Returns nothing to compare; the test is that the call comes back.
    program.set_uniform_4f(nullptr, "x", 1, 2, 3, 4);
    // The refused load above did contain a compute stage, so this shows that nothing was stored
    // without a renderer.
    QCOMPARE(program.get_stage_source(5), nullptr);
    QVERIFY(!program.get_data()->compiled[5]);
}

// Creating the empty program already registers it. Building it afterwards must not register it
// again or take another reference, or the single kill_resource below would not free it.
void Testgpuprogram::managerRegistersOnce()
{
    RecordingRenderer renderer;
    GpuProgramMgr *manager = GpuProgramMgr::get_instance();
    GpuProgram *program = manager->create_empty_gpu_program("empty");
    // Taken after the program is registered, so the build has to keep this number and the kill has
    // to lower it by one.
    const int count = manager->get_num_resources();
    QCOMPARE(program->get_ref_count(), 1);
    QVERIFY(manager->build_gpu_program_from_memory(&renderer, program, "[Compute_Shader]C", 17, "compute"));
    QCOMPARE(manager->get_num_resources(), count);
    QCOMPARE(program->get_ref_count(), 1);
    // The build renames the program, and the lookup below must find it under the new name.
    QCOMPARE(QString::fromUtf8(program->get_name()), QStringLiteral("compute"));
    QCOMPARE(manager->find_by_name("compute"), program);
    QVERIFY(!manager->build_gpu_program(&renderer, nullptr, "V", "P", nullptr, nullptr, nullptr, nullptr, "x"));
    QCOMPARE(manager->kill_resource(&renderer, program), 0);
    QCOMPARE(manager->get_num_resources(), count - 1);
}

KORVALITE_TEST_MAIN(Testgpuprogram)
#include "tst_gpuprogram.moc"
