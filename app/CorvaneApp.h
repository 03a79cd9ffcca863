#pragma once
// The application: it runs the console's window modally, and the program ends with it.

#include <QApplication>

class CCorvaneApp : public QApplication {
    Q_OBJECT
public:
    CCorvaneApp(int& argc, char** argv);

    // Runs the window; returns the program's exit code.
    int InitInstance();
};
