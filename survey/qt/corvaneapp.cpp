#include "corvaneapp.h"

#include <QIcon>

#include "corvanedlg.h"

namespace Corvane {

CorvaneApp::CorvaneApp(int& argc, char** argv) : QApplication(argc, argv) {
    // Where settings would go; the program itself stores none.
    setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    setWindowIcon(QIcon(QStringLiteral(":/corvane/corvane.png")));
}

int CorvaneApp::Run() {
    CorvaneDlg dialog(arguments());
    dialog.exec();
    return 0;
}

}  // namespace Corvane
