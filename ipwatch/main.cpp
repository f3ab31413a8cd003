// Kestrova: watches the machine's external address from the tray.
#include "ipwatch/Unit1.h"
#include "ipwatch/Unit2.h"
#include "platform/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "updater/Install.h"

#include <clocale>
#include <unistd.h>

int main(int argc, char** argv) {
    // An update that a kill or a power loss cut short is finished (or undone) before anything
    // runs; the program file may then be another one, which runs in this one's place.
    const std::string folder = platform::ProgramFolder();
    if (updater::FinishInterruptedInstall(folder, 30000) != updater::TRecovered::Nothing)
        ::execv((folder + "Kestrova.exe").c_str(), argv);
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
