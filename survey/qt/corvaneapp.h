#pragma once

#include <QApplication>

namespace Corvane {

/// The Corvane application: runs the main dialog modally; the program ends when it closes.
class CorvaneApp : public QApplication {
    Q_OBJECT

public:
    CorvaneApp(int& argc, char** argv);

    /// Runs the main dialog with the command line's login and returns the exit status (0).
    int Run();
};

}  // namespace Corvane
