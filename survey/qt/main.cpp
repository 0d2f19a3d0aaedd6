// corvane: the camera licence survey as a desktop dialog. The ID and password come from the
// first two arguments, or from the login dialog when either is missing; the device list is
// VCAList.txt beside the executable.

#include "corvaneapp.h"

int main(int argc, char** argv) {
    Corvane::CorvaneApp app(argc, argv);
    return app.Run();
}
