#pragma once
// Several test classes in one program, one program per folder of tests/: each test file registers
// its class under the file's name (tst_window for tst_window.cpp) in place of QTEST_MAIN, and the
// program runs the test its first argument names, passing the arguments after it to QTest. CTest
// runs every test in a process of its own, as before. Without a name, the program runs them all
// in turn.
//   CORVANE_TEST_MAIN(Class)          with a QApplication (as QTEST_MAIN with Qt Widgets)
//   CORVANE_TEST_GUILESS_MAIN(Class)  with a QCoreApplication
//   CORVANE_TEST_APPLESS_MAIN(Class)  with no application object

#include <QCoreApplication>
#include <QTest>
#if defined(QT_WIDGETS_LIB)
#include <QApplication>
#endif

namespace testprogram {

using RunTest = int (*)(int argc, char** argv);

// Adds the test of the source file `file` (its path, as __FILE__ gives it); returns true.
bool Register(const char* file, RunTest run);

}  // namespace testprogram

#define CORVANE_TEST_WITH(TestObject, ...)                                                         \
    namespace {                                                                                    \
    int RunTest##TestObject(int argc, char** argv)                                                 \
    {                                                                                              \
        QTest::Internal::callInitMain<TestObject>();                                               \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    [[maybe_unused]] const bool registered##TestObject = testprogram::Register(__FILE__, RunTest##TestObject); \
    }

#define CORVANE_TEST_APP(Application)                                                              \
    Application app(argc, argv);                                                                   \
    app.setAttribute(Qt::AA_Use96Dpi, true);

#define CORVANE_TEST_MAIN(TestObject) CORVANE_TEST_WITH(TestObject, CORVANE_TEST_APP(QApplication))
#define CORVANE_TEST_GUILESS_MAIN(TestObject) CORVANE_TEST_WITH(TestObject, CORVANE_TEST_APP(QCoreApplication))
#define CORVANE_TEST_APPLESS_MAIN(TestObject) CORVANE_TEST_WITH(TestObject)
