/*
 * Checks materials and the managers that hold them, using a RecordingRenderer that notes calls so
 * the results can be compared as plain values. Materials and programs are reference counted: a new
 * one starts without a counted reference, a manager or material that takes it adds one, and the
 * last release ends it. Many checks therefore read the count to show who still holds an object.
 * The tests that look at an object after its owner has let go take a reference of their own first.
 */
#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/resources/material.h"
#include "engine3d/resources/resource.h"
#include "tests/engine3d/recordingrenderer.h"

#include "tests/support/testmain.h"

using namespace gxl3d;

class Testresources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newMaterialBindsNothing();
    void lightingSetsTheColours();
    void materialProgram();
    void textureFileNames();
    void managerAddsOnce();
    void killAllKeepsOtherRenderers();
    void killResourceOfAnotherRenderer();
    void findByNameMatchesWholeNames();
    void materialManager();
};

// A material without lighting or program must not touch the renderer: bind and unbind leave no
// colour call and no active program.
void Testresources::newMaterialBindsNothing()
{
    RecordingRenderer renderer;
    Material material;
    QCOMPARE(material.get_gpu_program(), nullptr);
    QCOMPARE(material.get_num_textures(), 0);
    QVERIFY(!material.is_lighting());
    material.bind(&renderer);
    material.unbind(&renderer);
    QVERIFY(renderer.colorCalls.isEmpty());
    QCOMPARE(renderer.active, nullptr);
    QCOMPARE(material.get_opacity(), 1.0f);
}

void Testresources::lightingSetsTheColours()
{
    RecordingRenderer renderer;
    Material material;
    material.set_lighting(true);
    material.bind(&renderer);
    // One bind records one entry holding ambient, diffuse and specular colour and then shininess,
    // separated by bars. These are the values a new material starts with.
    QCOMPARE(renderer.colorCalls,
             QStringList{QStringLiteral("0.5 0.5 0.6 1|0.8 0.8 0.9 1|0.9 0.9 0.9 1|16")});
    material.set_specular(0.6f, 0.6f, 0.6f, 1);
    material.set_shininess(128);
    material.set_diffuse(vec4{1, 0, 0, 0.5f});
    material.unbind(&renderer); // the colours stay as they are
    material.bind(&renderer);
    QCOMPARE(renderer.colorCalls.last(), QStringLiteral("0.5 0.5 0.6 1|1 0 0 0.5|0.6 0.6 0.6 1|128"));
    // Two binds give two entries, so unbind recorded nothing.
    QCOMPARE(renderer.colorCalls.size(), 2);
}

void Testresources::materialProgram()
{
    RecordingRenderer renderer;
    auto *material = new Material;
    auto *program = new GpuProgram;
    // Without this reference the program would end together with the material, and the counts read
    // later would come from a dead object. The count goes 1 here, 2 with the material, 1 after its
    // release and 0 at the end.
    program->add_ref(); // the test's own
    material->set_gpu_program(program);
    QCOMPARE(program->get_ref_count(), 2);
    material->bind(&renderer);
    QCOMPARE(renderer.active, program->get_data());
    material->unbind(&renderer);
    QCOMPARE(renderer.active, nullptr);
    material->release(&renderer); // its kill drops the program
    QCOMPARE(program->get_ref_count(), 1);
    QCOMPARE(program->release(nullptr), 0);
}

void Testresources::textureFileNames()
{
    Material material;
    QVERIFY(!material.add_texture_filename(nullptr));
    QVERIFY(material.add_texture_filename("wood.png"));
    QVERIFY(material.add_texture_filename("stone.jpg"));
    QCOMPARE(material.get_num_texture_filenames(), 2);
    QCOMPARE(QString::fromUtf8(material.get_texture_filename(1)), QStringLiteral("stone.jpg"));
    // Two names make indices 0 and 1 valid; 2 and -1 give null instead of reading outside the
    // list.
    QCOMPARE(material.get_texture_filename(2), nullptr);
    QCOMPARE(material.get_texture_filename(-1), nullptr);
    material.clear_texture_filenames();
    QCOMPARE(material.get_num_texture_filenames(), 0);
}

void Testresources::managerAddsOnce()
{
    ResourceMgr manager;
    auto *material = new Material;
    QVERIFY(!manager.add_resource(nullptr));
    QVERIFY(manager.add_resource(material));
    // Adding the same resource again still returns true, but it neither stores a second entry nor
    // takes a second reference.
    QVERIFY(manager.add_resource(material));
    QCOMPARE(manager.get_num_resources(), 1);
    QCOMPARE(material->get_ref_count(), 1);
    QVERIFY(manager.contains_id(material->get_id()));
    QCOMPARE(manager.find_by_id(material->get_id()), material);
    // The manager held the only reference, so `material` must not be used after this line.
    QVERIFY(manager.remove_resource(nullptr, material)); // released: gone
    QCOMPARE(manager.get_num_resources(), 0);
    QVERIFY(!manager.remove_resource(nullptr, nullptr));
}

void Testresources::killAllKeepsOtherRenderers()
{
    RecordingRenderer renderer;
    const int32_t id = int32_t(renderer.get_id());
    ResourceMgr manager;
    Material *owners[3];
    // The ids stand for no renderer, this renderer and a different one. kill_all drops the first
    // two and keeps the third.
    const int32_t rendererIds[3] = {0, id, id + 1000};
    for (int i = 0; i < 3; ++i) {
        owners[i] = new Material;
        owners[i]->set_renderer_id(rendererIds[i]);
        owners[i]->add_ref(); // watch it survive the manager
        manager.add_resource(owners[i]);
    }
    QVERIFY(manager.kill_all(&renderer));
    QCOMPARE(manager.get_num_resources(), 1);
    QCOMPARE(manager.get_resource(0), owners[2]);
    // Each material began with two references, the test's and the manager's. A count of 1 means
    // the manager let go; 2 means it still holds on.
    QCOMPARE(owners[0]->get_ref_count(), 1);
    QCOMPARE(owners[1]->get_ref_count(), 1);
    QCOMPARE(owners[2]->get_ref_count(), 2);
    // Without a renderer everything goes.
    QVERIFY(manager.terminate(nullptr));
    QCOMPARE(manager.get_num_resources(), 0);
    for (Material *material : owners)
        QCOMPARE(material->release(nullptr), 0);
}

void Testresources::killResourceOfAnotherRenderer()
{
    RecordingRenderer renderer;
    ResourceMgr manager;
    auto *material = new Material;
    material->set_renderer_id(int32_t(renderer.get_id()) + 1);
    manager.add_resource(material);
    // Both kill calls return 0, so only the number of resources tells them apart: the foreign
    // renderer's material stays, while a null renderer removes it.
    QCOMPARE(manager.kill_resource(&renderer, material), 0);
    QCOMPARE(manager.get_num_resources(), 1);
    QCOMPARE(manager.kill_resource(nullptr, material), 0);
    QCOMPARE(manager.get_num_resources(), 0);
}

void Testresources::findByNameMatchesWholeNames()
{
    ResourceMgr manager;
    auto *material = new Material;
    material->set_name("brushed_steel");
    manager.add_resource(material);
    QCOMPARE(manager.find_by_name("brushed_steel"), material);
    // Neither the beginning of a name nor a different case matches, and a null name finds nothing.
    QCOMPARE(manager.find_by_name("brushed"), nullptr);
    QCOMPARE(manager.find_by_name("Brushed_steel"), nullptr);
    QCOMPARE(manager.find_by_name(nullptr), nullptr);
    manager.kill_all(nullptr);
}

void Testresources::materialManager()
{
    MaterialMgr *manager = MaterialMgr::get_instance();
    QCOMPARE(MaterialMgr::get_instance(), manager);
    Material *named = manager->create_material("red");
    Material *unnamed = manager->create_material(nullptr);
    // A material created without a name is called node_ followed by its id.
    QCOMPARE(QString::fromUtf8(unnamed->get_name()), QStringLiteral("node_%1").arg(unnamed->get_id()));
    QCOMPARE(manager->find_material("red"), named);
    // create_material returns a pointer without adding a reference for the caller. The manager's
    // is the only one, so terminate ends both materials and the pointers must not be used
    // afterwards.
    QCOMPARE(named->get_ref_count(), 1);
    QVERIFY(!manager->add_material(nullptr));
    QVERIFY(manager->terminate(nullptr));
    QCOMPARE(manager->get_num_resources(), 0);
}

KORVALITE_TEST_MAIN(Testresources)
#include "tst_resources.moc"
