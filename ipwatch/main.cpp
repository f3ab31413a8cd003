// Kestrova: watches the machine's external address from the tray.
#include "ipwatch/Unit1.h"
#include "ipwatch/Unit2.h"
#include "platform/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "updater/Install.h"

#include <clocale>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    // An update that a kill or a power loss cut short is finished (or undone, even in part)
    // before anything runs; when the program file is then another one, that one runs in this
    // one's place.
    const std::string folder = platform::ProgramFolder();
    const std::string program = folder + "Kestrova.exe";
    if (updater::FinishInterruptedInstall(folder, 30000) != updater::TRecovered::Nothing) {
        struct stat running {
        }, installed{};
        if (::stat("/proc/self/exe", &running) == 0 && ::stat(program.c_str(), &installed) == 0 &&
            (running.st_dev != installed.st_dev || running.st_ino != installed.st_ino))
            ::execv(program.c_str(), argv);
    }
    // The regional date and time formats come from the user's locale.
    std::setlocale(LC_ALL, "");
    // One Kestrova per user and display: two would check the address twice, send every
    // notification twice and write their settings over each other's. A second start brings
    // the first one's window forward, as its tray icon does, and ends.
    platform::SingleInstance instance("kestrova", platform::SingleInstance::CurrentDisplay());
    if (!instance.First())
        return 0;
    vcl::TApplication Application(argc, argv);
    Application.Title = "Kestrova";
    Application.SetIcon(vcl::TPicture(":/kestrova/kestrova.png"));
    Application.CreateForm<ipwatch::TForm1>();
    Application.CreateForm<ipwatch::TForm2>();
    if (instance.Handle() >= 0)
        Application.WatchHandle(instance.Handle(), [&instance] {
            if (instance.TakeRequests() > 0 && ipwatch::Form1)
                ipwatch::Form1->Button1Click(ipwatch::Form1);
        });
    // A logout or a shutdown closes the window as its close box does: the settings are saved.
    Application.CloseOnSessionEnd();
    Application.Run();
    return 0;
}
