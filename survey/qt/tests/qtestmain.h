#pragma once

#include <stdlib.h>
#include <QApplication>
#include <QtTest>

#include "testsupport.h"

namespace Corvane::Test {

/// Runs a QTest class as the test program. Qt keeps its runtime files under XDG_RUNTIME_DIR, or
/// makes a directory under /tmp without it: a test without one gets a private temporary
/// directory for them instead, removed at the end. The user's configuration and caches (Qt's
/// and fontconfig's, under the home directory) are replaced by empty directories in it, so that
/// the tests neither read nor write the home. Without a platform chosen, the tests run on the
/// offscreen platform.
template <class TestClass>
int RunQtTest(int argc, char** argv) {
    ScratchDir runtimeDir;
    setenv("XDG_RUNTIME_DIR", runtimeDir.Path().c_str(), 0);
    setenv("XDG_CONFIG_HOME", (runtimeDir.Path() + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (runtimeDir.Path() + "/cache").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace Corvane::Test
