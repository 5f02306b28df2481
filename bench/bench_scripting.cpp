// The cost of a script's frame callable reaching the program through "kor":
// ScriptDialog::emitLoop into a callable making ten kor.getSurfaceCount()
// calls, against the same loop into a callable making ten calls of a plain
// pybind11 function that counts the surfaces the same way. One run, best of
// five rounds each; prints both and the ratio (the target is 3 or less).
// Needs a display (xvfb-run) for the dialog's widgets.
#include <pybind11/embed.h>

#include "core/installable.h"
#include "document/document.h"
#include "platform/pythonqt/pythonqt.h"
#include "scripting/scriptdialog.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QElapsedTimer>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cstdio>

namespace py = pybind11;

namespace {

QString tenCalls(const QString &call)
{
    QString body;
    for (int i = 0; i < 10; ++i)
        body += QStringLiteral("    ") + call + QLatin1Char('\n');
    return QStringLiteral("def frame():\n") + body + QStringLiteral("kor.connect('onLoop()', frame)\n");
}

double usPerFrame(ScriptDialog &dialog, int frames)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i)
        dialog.emitLoop();
    return timer.nsecsElapsed() / 1e3 / frames;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Document document;
    CFInstallable<Document>::install(&document);
    ScriptDialog dialog;
    auto *editor = dialog.findChild<QTextEdit *>(QStringLiteral("scriptTextEdit"));

    const QAbstractItemModel *surfaces = document.surfacesSelectionModel()->model();
    // Python runs on a thread of its own: the function is made there.
    PythonQt::runInInterpreter([surfaces] {
        py::setattr(py::module_::import("__main__"), "plain",
            py::cpp_function([surfaces] { return surfaces->rowCount(QModelIndex()); }));
    });

    const int frames = 20000;
    double viaKor = 1e30;
    double viaPlain = 1e30;
    for (int round = 0; round < 5; ++round) {
        editor->setPlainText(tenCalls(QStringLiteral("kor.getSurfaceCount()")));
        viaKor = std::min(viaKor, usPerFrame(dialog, frames));
        editor->setPlainText(tenCalls(QStringLiteral("plain()")));
        viaPlain = std::min(viaPlain, usPerFrame(dialog, frames));
    }
    std::printf("emitLoop, ten kor.getSurfaceCount(): %.3f us per frame\n", viaKor);
    std::printf("emitLoop, ten plain pybind11 calls:   %.3f us per frame\n", viaPlain);
    std::printf("ratio: %.2f (target <= 3)\n", viaKor / viaPlain);
    editor->clear();
    CFInstallable<Document>::install(nullptr);
    return 0;
}
