/*
 * Each framework dialog call becomes a TDialogRequest, filled with caption, icon, buttons in a
 * fixed order and the answer for a close without a button. The request is handed to whichever
 * presenter is current, and that choice is made again at each call. A presenter installed by
 * TPresenterScope comes first, then the host's, then a built-in one that answers every request
 * with its closeResult and initial value. TScriptedPresenter records every request and answers
 * first from queued button presses, then from queued answers.
 */
#include "vcl/Dialogs.h"

#include <algorithm>

namespace vcl {

namespace {

// Without windows: every dialog gives the answer of one closed without a button.
class TClosedPresenter : public TDialogPresenter {
public:
    // For an input box this answers mrCancel, so InputQuery reports false and leaves the value
    // alone.
    TDialogAnswer Present(const TDialogRequest& request) override {
        return {request.closeResult, request.value};
    }
};

// Neither pointer owns its object: a TPresenterScope owns its presenter, and the host belongs to
// whoever installed it.
TDialogPresenter* current_presenter = nullptr;
TDialogHost* current_host = nullptr;

std::string ApplicationTitle() {
    // Empty while no host is installed.
    return current_host ? current_host->Title() : std::string();
}

// The ampersand marks the mnemonic letter.
std::string ButtonCaption(TMsgDlgBtn button) {
    switch (button) {
    case TMsgDlgBtn::mbYes:
        return "&Oui";
    case TMsgDlgBtn::mbNo:
        return "&Non";
    case TMsgDlgBtn::mbOK:
        return "OK";
    case TMsgDlgBtn::mbCancel:
        return "Annuler";
    case TMsgDlgBtn::mbAbort:
        return "&Abandonner";
    case TMsgDlgBtn::mbRetry:
        return "&Retenter";
    case TMsgDlgBtn::mbIgnore:
        return "&Ignorer";
    case TMsgDlgBtn::mbAll:
        return "&Tous";
    case TMsgDlgBtn::mbNoToAll:
        return "Non &pour tout";
    case TMsgDlgBtn::mbYesToAll:
        return "O&ui pour tout";
    case TMsgDlgBtn::mbHelp:
        return "&Aide";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

int ButtonResult(TMsgDlgBtn button) {
    switch (button) {
    case TMsgDlgBtn::mbYes:
        return mrYes;
    case TMsgDlgBtn::mbNo:
        return mrNo;
    case TMsgDlgBtn::mbOK:
        return mrOk;
    case TMsgDlgBtn::mbCancel:
        return mrCancel;
    case TMsgDlgBtn::mbAbort:
        return mrAbort;
    case TMsgDlgBtn::mbRetry:
        return mrRetry;
    case TMsgDlgBtn::mbIgnore:
        return mrIgnore;
    case TMsgDlgBtn::mbAll:
        return mrAll;
    case TMsgDlgBtn::mbNoToAll:
        return mrNoToAll;
    case TMsgDlgBtn::mbYesToAll:
        return mrYesToAll;
    case TMsgDlgBtn::mbHelp:
        // Help has no modal result of its own, so pressing it answers mrNone.
        return mrNone;
    }
    return mrNone;
}

std::string DialogCaption(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return "Avertissement";
    case TMsgDlgType::mtError:
        return "Erreur";
    case TMsgDlgType::mtInformation:
        return "Information";
    case TMsgDlgType::mtConfirmation:
        return "Confirmation";
    case TMsgDlgType::mtCustom:
        break;
    }
    // A custom dialog takes the application's title, which is empty without a host.
    return ApplicationTitle();
}

TDialogIcon DialogIcon(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return TDialogIcon::Warning;
    case TMsgDlgType::mtError:
        return TDialogIcon::Stop;
    case TMsgDlgType::mtInformation:
        return TDialogIcon::Information;
    case TMsgDlgType::mtConfirmation:
        return TDialogIcon::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return TDialogIcon::None;
}

} // namespace

TPresenterScope::TPresenterScope(std::unique_ptr<TDialogPresenter> presenter)
    : presenter_(std::move(presenter)), previous_(current_presenter) {
    // The saved pointer lets scopes nest; they have to end in reverse order of creation, or a
    // destructor restores a presenter that has already gone.
    current_presenter = presenter_.get();
}

TPresenterScope::~TPresenterScope() {
    current_presenter = previous_;
}

TDialogHost* SetDialogHost(TDialogHost* host) {
    // The replaced host is returned so the caller can put it back.
    TDialogHost* previous = current_host;
    current_host = host;
    return previous;
}

TDialogPresenter& DialogPresenter() {
    // The fallback is a function-local static, built on first use.
    static TClosedPresenter closed;
    if (current_presenter)
        return *current_presenter;
    return current_host ? current_host->Presenter() : closed;
}

TDialogAnswer TScriptedPresenter::Present(const TDialogRequest& request) {
    shown.push_back(request);
    // Presses take precedence over answers. A caption matching no button gives closeResult, and a
    // press never returns a value.
    if (!presses_.empty()) {
        std::string caption = presses_.front();
        presses_.pop_front();
        for (const auto& b : request.buttons)
            if (b.caption == caption)
                return {b.result, {}};
        return {request.closeResult, {}};
    }
    // With nothing queued, the initial value comes back unchanged, as from a closed dialog.
    if (answers.empty())
        return {request.closeResult, request.value};
    TDialogAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

void TScriptedPresenter::Press(const std::string& caption) {
    presses_.push_back(caption);
}

TScriptedDialogs::TScriptedDialogs()
    : presenter_(new TScriptedPresenter), scope_(std::unique_ptr<TDialogPresenter>(presenter_)) {
}

int MessageDlg(const std::string& message, TMsgDlgType type, const TMsgDlgButtons& buttons,
               int /*helpContext*/) {
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::MessageDlg;
    request.caption = DialogCaption(type);
    request.text = message;
    request.icon = DialogIcon(type);
    // Buttons stand in the framework's fixed order, whatever order the set was given in.
    static const TMsgDlgBtn order[] = {
        TMsgDlgBtn::mbYes,     TMsgDlgBtn::mbNo,       TMsgDlgBtn::mbOK,     TMsgDlgBtn::mbCancel,
        TMsgDlgBtn::mbAbort,   TMsgDlgBtn::mbRetry,    TMsgDlgBtn::mbIgnore, TMsgDlgBtn::mbAll,
        TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbHelp};
    // Each button type is tested once in this order, so {mbCancel, mbYes} shows Yes then Cancel,
    // and duplicates in the set appear only once.
    for (TMsgDlgBtn b : order)
        if (std::find(buttons.begin(), buttons.end(), b) != buttons.end())
            request.buttons.push_back({ButtonCaption(b), ButtonResult(b)});
    // A close answers mrCancel even when Cancel is not among the buttons.
    request.closeResult = mrCancel;
    // Only the result matters here; the answer's value is dropped.
    return DialogPresenter().Present(request).result;
}

void ShowMessage(const std::string& message) {
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::MessageDlg;
    request.caption = ApplicationTitle();
    request.text = message;
    request.buttons.push_back({"OK", mrOk});
    request.closeResult = mrCancel;
    // The answer is ignored: the message has OK alone.
    DialogPresenter().Present(request);
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::InputBox;
    request.caption = caption;
    request.text = prompt;
    request.value = value;
    request.buttons = {{"OK", mrOk}, {"Annuler", mrCancel}};
    request.closeResult = mrCancel;
    TDialogAnswer answer = DialogPresenter().Present(request);
    // value changes only on OK; a cancel or close keeps the caller's text.
    if (answer.result != mrOk)
        return false;
    value = answer.value;
    return true;
}

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultValue) {
    std::string value = defaultValue;
    // When the query is not confirmed, the default comes back even if the presenter returned other
    // text.
    return InputQuery(caption, prompt, value) ? value : defaultValue;
}

int ShowMessageBox(const std::string& text, const std::string& caption, int flags) {
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::MessageBox;
    request.caption = caption;
    request.text = text;
    // The topmost bit lies outside both nibbles tested below.
    request.topmost = (flags & MB_TOPMOST) != 0;
    // The icon sits in the second nibble. MB_ICONERROR shares MB_ICONSTOP's value and
    // MB_ICONEXCLAMATION shares MB_ICONWARNING's, and any other value shows no icon.
    switch (flags & 0xF0) {
    case MB_ICONSTOP:
        request.icon = TDialogIcon::Stop;
        break;
    case MB_ICONQUESTION:
        request.icon = TDialogIcon::Question;
        break;
    case MB_ICONWARNING:
        request.icon = TDialogIcon::Warning;
        break;
    case MB_ICONINFORMATION:
        request.icon = TDialogIcon::Information;
        break;
    default:
        break;
    }
    // The low nibble picks the button set. Each set has its own close answer: Yes/No closes as No,
    // and Abort/Retry/Ignore as Abort.
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        request.buttons = {{"OK", IDOK}, {"Annuler", IDCANCEL}};
        request.closeResult = IDCANCEL;
        break;
    case MB_ABORTRETRYIGNORE:
        request.buttons = {
            {"&Abandonner", IDABORT}, {"&Recommencer", IDRETRY}, {"&Ignorer", IDIGNORE}};
        request.closeResult = IDABORT;
        break;
    case MB_YESNOCANCEL:
        request.buttons = {{"&Oui", IDYES}, {"&Non", IDNO}, {"Annuler", IDCANCEL}};
        request.closeResult = IDCANCEL;
        break;
    case MB_YESNO:
        request.buttons = {{"&Oui", IDYES}, {"&Non", IDNO}};
        request.closeResult = IDNO;
        break;
    case MB_RETRYCANCEL:
        request.buttons = {{"&Recommencer", IDRETRY}, {"Annuler", IDCANCEL}};
        request.closeResult = IDCANCEL;
        break;
    default:
        request.buttons = {{"OK", IDOK}};
        request.closeResult = IDOK; // a box with OK alone answers OK however it is closed
        break;
    }
    // The box's answer is one of the ID* values set above, as the chosen presenter returns it.
    return DialogPresenter().Present(request).result;
}

} // namespace vcl
