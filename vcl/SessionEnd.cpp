// The end of the session, as the application hears it: a termination signal (a logout, a
// shutdown, a kill), carried into the message loop through a pipe, since a signal handler may
// do nothing else; and the session manager's end, when Qt reports one.
#include "vcl/SessionEnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vcl {

namespace {

int wake_pipe[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wake_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TApplication::TSessionEnd::TSessionEnd(TApplication& app) {
    if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(wake_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [&app] {
        char bytes[16];
        while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
        }
        app.EndSession();
    });
    // The session manager ends the loop itself: the main form closes on the way out.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, notifier_.get(),
                     [&app] {
                         if (!app.Terminated())
                             app.EndSession();
                     });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSessionSignals.size(); ++i)
        ::sigaction(kSessionSignals[i], &action, &previous_[i]);
}

TApplication::TSessionEnd::~TSessionEnd() {
    if (!notifier_)
        return;
    for (std::size_t i = 0; i < kSessionSignals.size(); ++i)
        ::sigaction(kSessionSignals[i], &previous_[i], nullptr);
}

void TApplication::CloseOnSessionEnd() {
    if (!session_end_)
        session_end_ = std::make_unique<TSessionEnd>(*this);
}

void TApplication::EndSession() {
    if (main_form_)
        SafeCall([this] { main_form_->Close(); });
    // The session ends whatever the form answered.
    if (!terminated_)
        Terminate();
}

} // namespace vcl
