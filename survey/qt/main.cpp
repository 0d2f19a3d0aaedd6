// corvane: the camera licence survey as a desktop dialog. The ID and password come from the
// first two arguments, or from the login dialog when either is missing; the device list is
// VCAList.txt beside the executable. --help and --version answer without starting the dialog.

#include <cstdio>
#include <cstring>

#include "corvaneapp.h"
#include "quarn/version.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(
            "usage: corvane [ID [PW]]\n"
            "Asks every camera of VCAList.txt (beside the program) for its VCA licence and shows\n"
            "the answers in a dialog; a login dialog asks for the ID and PW when either is\n"
            "missing. Qt's standard options (-platform NAME, -display DISPLAY, ...) apply too.\n"
            "  --help, --version  print this text, or the version, and exit\n",
            stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("corvane %s\n", QUARN_VERSION_STRING);
        return 0;
    }
    Corvane::CorvaneApp app(argc, argv);
    return app.Run();
}
