// corvane: the camera licence survey as a desktop dialog. The ID and password come from the
// arguments after the options, or from the login dialog when either is missing; the device list
// is VCAList.txt beside the executable unless --list names another. --help and --version answer
// without starting the dialog.

#include "corvaneapp.h"

int main(int argc, char** argv) {
    // Before the application takes Qt's own options: answered without a display. A command line
    // that reads wrong here may hold Qt's options; the application reads it again without them.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    if (Corvane::PrintInformation(Corvane::ParseCommandLine(arguments))) {
        return 0;
    }
    Corvane::CorvaneApp app(argc, argv);
    return app.Run();
}
