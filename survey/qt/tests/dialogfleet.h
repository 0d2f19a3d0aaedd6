#pragma once

// A fleet of simulated cameras for the main dialog's tests, in a program directory of its own.

#include <QStringList>
#include <chrono>
#include <string>

#include "camsim.h"
#include "surveylogic.h"
#include "testsupport.h"

namespace Corvane::Test {

/// A program directory with the VCAList.txt of a fleet of licensed cameras (Digest, admin/admin),
/// each with a licence text of its own. Cameras with a delay longer than any test hold their
/// answers until the fleet stops.
struct Fleet {
    explicit Fleet(size_t nCameras,
                   std::chrono::milliseconds delay = std::chrono::milliseconds::zero()) {
        for (size_t i = 0; i < nCameras; ++i) {
            CamSim::CameraConfig config;
            config.strLicence = "VCA-FULL;camera=" + std::to_string(i);
            config.strUsn = "SN" + std::to_string(i);
            config.delay = delay;
            cameras.Add(config);
        }
        cameras.WriteList(dir.Path() + "/VCAList.txt");
    }

    /// Settings that make the survey read the fleet's list.
    SurveySettings Settings() const {
        SurveySettings settings;
        settings.strProgramDir = dir.Wide();
        return settings;
    }

    ScratchDir dir;
    CamSim::Fleet cameras;
};

/// The main dialog's command line: the program's name, then the given login arguments.
inline QStringList Arguments(const QStringList& login) {
    return QStringList{QStringLiteral("corvane")} + login;
}

}  // namespace Corvane::Test
