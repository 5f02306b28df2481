// The program's XGetGeometry, which the GL driver reaches instead of
// libX11's: a window another client destroyed still reports the size it
// last had (the software driver sizes its buffers from the answer, failed or
// not), while the failure itself is still reported as one.
#include "tests/support/testmain.h"

#include <QtTest/QtTest>

#include <X11/Xlib.h>

#include <dlfcn.h>

namespace {

using GetGeometry = Status (*)(Display *, Drawable, Window *, int *, int *, unsigned int *, unsigned int *,
    unsigned int *, unsigned int *);

// Filled with a pattern first, so that a field left as it was shows.
struct Answer {
    Status status = 0;
    Window root = Window(0xdeadbeef);
    int x = -12345;
    int y = -12345;
    unsigned int width = 0xdeadbeef;
    unsigned int height = 0xdeadbeef;
    unsigned int border = 0xdeadbeef;
    unsigned int depth = 0xdeadbeef;
};

Answer ask(GetGeometry function, Display *display, Drawable drawable)
{
    Answer answer;
    answer.status = function(display, drawable, &answer.root, &answer.x, &answer.y, &answer.width, &answer.height,
        &answer.border, &answer.depth);
    return answer;
}

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

class TestWindowGeometry : public QObject
{
    Q_OBJECT

    Display *m_display = nullptr;
    GetGeometry m_programs = nullptr;
    XErrorHandler m_previousHandler = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        m_display = XOpenDisplay(nullptr);
        QVERIFY2(m_display, "no X display");
        // The program's definition, where the library that holds it answers.
        void *library = dlopen("libkorvalite_domain.so", RTLD_LAZY | RTLD_NOLOAD);
        QVERIFY2(library, dlerror());
        m_programs = reinterpret_cast<GetGeometry>(dlsym(library, "XGetGeometry"));
        QVERIFY(m_programs);
        m_previousHandler = XSetErrorHandler(ignoreErrors);
    }
    void cleanupTestCase()
    {
        XSetErrorHandler(m_previousHandler);
        if (m_display)
            XCloseDisplay(m_display);
    }

    // A window measured while it stood, then destroyed by another client:
    // the failure stays a failure, and the size is the one it had.
    void destroyedWindowKeepsItsLastSize()
    {
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 20, 123, 45, 0, 0, 0);
        XSync(m_display, False);
        const Answer standing = ask(m_programs, m_display, window);
        QVERIFY(standing.status != 0);
        QCOMPARE(standing.width, 123u);
        QCOMPARE(standing.height, 45u);

        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        XDestroyWindow(other, window);
        XSync(other, False);
        XCloseDisplay(other);

        const Answer gone = ask(m_programs, m_display, window);
        QCOMPARE(gone.status, Status(0));
        QCOMPARE(gone.width, standing.width);
        QCOMPARE(gone.height, standing.height);
        QCOMPARE(gone.depth, standing.depth);
        QCOMPARE(gone.root, standing.root);
    }

    // A drawable never measured that is not there: the root window's size,
    // never what the caller's variables held.
    void unknownDrawableGetsTheScreensSize()
    {
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 7, 7, 0, 0, 0);
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
        const Answer gone = ask(m_programs, m_display, window);
        QCOMPARE(gone.status, Status(0));
        QCOMPARE(gone.width, unsigned(DisplayWidth(m_display, DefaultScreen(m_display))));
        QCOMPARE(gone.height, unsigned(DisplayHeight(m_display, DefaultScreen(m_display))));
        QCOMPARE(gone.root, DefaultRootWindow(m_display));
    }
};

KORVALITE_TEST_MAIN(TestWindowGeometry)
#include "tst_windowgeometry.moc"
