/*
 * Tests of the dialog functions. While a TScriptedDialogs presenter lives, MessageDlg,
 * ShowMessageBox, InputQuery and InputBox record each request in its shown list and return the
 * queued press or answer. Without one, the real Qt dialogs appear, and a zero-delay single-shot
 * timer inspects and closes the active modal widget once the dialog's own loop runs. Presenters
 * nest: the newest takes the requests until it is destroyed, then the one before it takes them
 * again. Each test first makes its own TApplication.
 */
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace vcl;

namespace {

// Gives the button captions of a recorded request in the dialog's order, so one comparison checks
// both order and mnemonics.
std::vector<std::string> Captions(const TDialogRequest& r) {
    std::vector<std::string> out;
    for (const auto& b : r.buttons)
        out.push_back(b.caption);
    return out;
}

TEST(Dialogs, MessageDlgShowsTheFrenchCaptionsInTheFrameworksOrder) {
    TApplication app;
    TScriptedDialogs dialogs;
    // The press is queued by caption, ampersand included. The buttons are asked for in another
    // order, yet the request lists them Oui, Non, Non pour tout, Oui pour tout.
    dialogs->Press("Non &pour tout");
    int answer = MessageDlg(
        "Overwrite?", TMsgDlgType::mtConfirmation,
        {TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbYes});
    EXPECT_EQ(answer, mrNoToAll);
    // shown keeps the requests in the order they came; at() throws rather than reading past the
    // end when fewer were recorded.
    const TDialogRequest& r = dialogs->shown.at(0);
    EXPECT_EQ(r.caption, "Confirmation");
    EXPECT_EQ(r.text, "Overwrite?");
    EXPECT_EQ(Captions(r),
              (std::vector<std::string>{"&Oui", "&Non", "Non &pour tout", "O&ui pour tout"}));

    dialogs->Press("&Retenter");
    EXPECT_EQ(MessageDlg("Failed", TMsgDlgType::mtError,
                         {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore}),
              mrRetry);
    EXPECT_EQ(Captions(dialogs->shown.at(1)),
              (std::vector<std::string>{"&Abandonner", "&Retenter", "&Ignorer"}));
    EXPECT_EQ(dialogs->shown.at(1).caption, "Erreur");
}

TEST(Dialogs, ClosingWithoutAButtonIsItsOwnAnswer) {
    TApplication app;
    TScriptedDialogs dialogs; // nothing queued: every dialog is closed
    // With no press queued the dialog is closed. MessageDlg reports that as mrCancel even though
    // Cancel is not among its buttons, and ShowMessageBox gives IDOK for MB_OK and IDNO for
    // MB_YESNO.
    EXPECT_EQ(MessageDlg("?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}),
              mrCancel);
    EXPECT_EQ(ShowMessageBox("t", "c", MB_OK), IDOK);
    EXPECT_EQ(ShowMessageBox("t", "c", MB_YESNO), IDNO);
    std::string value = "initial";
    // A closed InputQuery returns false and leaves value untouched, while InputBox falls back to
    // its default.
    EXPECT_FALSE(InputQuery("Password", "Enter password", value));
    EXPECT_EQ(value, "initial");
    EXPECT_EQ(InputBox("Password", "Enter password", "dflt"), "dflt");
}

TEST(Dialogs, TheInputBoxGivesWhatWasTyped) {
    TApplication app;
    TScriptedDialogs dialogs;
    // Answer queues a result and the typed text together for the next input box.
    dialogs->Answer(mrOk, "secret");
    std::string value;
    EXPECT_TRUE(InputQuery("Password", "Enter password for a.txt", value));
    EXPECT_EQ(value, "secret");
    EXPECT_EQ(dialogs->shown.at(0).kind, TDialogRequest::Kind::InputBox);
    EXPECT_EQ(dialogs->shown.at(0).caption, "Password");
    EXPECT_EQ(dialogs->shown.at(0).text, "Enter password for a.txt");
}

// The real dialogs: what their buttons read once on screen, then closed without a button.
std::vector<std::string> ShownButtonsThenClose(const std::function<void()>& show) {
    std::vector<std::string> seen;
    // The zero-delay timer fires only once show() has entered the dialog's modal loop, so the
    // active modal widget is the dialog. With none up, seen stays empty and the comparison fails.
    QTimer::singleShot(0, [&seen] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        // Hidden buttons are skipped, and sorting afterward makes the comparison independent of
        // the order the platform lays them out in.
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->isVisible())
                seen.push_back(b->text().toStdString());
        // reject closes the dialog as its close box would, which is the no-button answer the
        // scripted presenter also gives.
        static_cast<QDialog*>(dialog)->reject();
    });
    show();
    std::sort(seen.begin(), seen.end());
    return seen;
}

TEST(Dialogs, TheRealDialogsShowTheFrenchButtons) {
    TApplication app;
    std::string value = "initial";
    bool confirmed = true;
    EXPECT_EQ(ShownButtonsThenClose([&] { confirmed = InputQuery("Password", "Enter", value); }),
              (std::vector<std::string>{"Annuler", "OK"}));
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(value, "initial");
    int answer = mrNone;
    EXPECT_EQ(ShownButtonsThenClose([&] {
                  answer = MessageDlg("?", TMsgDlgType::mtConfirmation,
                                      {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel});
              }),
              (std::vector<std::string>{"Annuler", "OK"}));
    EXPECT_EQ(answer, mrCancel);
}

// The messages break their lines with a carriage return alone, as the system's own boxes
// show them.
TEST(Dialogs, TheRealMessageBoxBreaksLinesAtACarriageReturn) {
    TApplication app;
    std::string shown;
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->text().toStdString();
        box->reject();
    });
    // Each lone carriage return, the doubled one included, and the CRLF pair become one line feed:
    // "un\r\rdeux\r\ntrois" shows as "un\n\ndeux\ntrois".
    ShowMessage("un\r\rdeux\r\ntrois");
    EXPECT_EQ(shown, "un\n\ndeux\ntrois");
}

// A topmost box stays above every other window, another program's included; the others do
// not.
TEST(Dialogs, OnlyATopmostMessageBoxStaysOnTop) {
    TApplication app;
    for (const int topmost : {0, MB_TOPMOST}) {
        // onTop starts as the opposite of the expected answer, so a timer that finds no box fails
        // the check instead of passing it.
        bool onTop = !topmost;
        QTimer::singleShot(0, [&onTop] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            box->close();
        });
        ShowMessageBox("fini", "Mise à jour", MB_OK | topmost);
        EXPECT_EQ(onTop, topmost != 0);
    }
}

// Every box has a title and a close box, never a minimize button: minimized, it would leave
// the window it blocks unusable and out of reach.
TEST(Dialogs, TheRealDialogsCannotBeMinimized) {
    TApplication app;
    // Kinds 0, 1 and 2 stand for ShowMessage, ShowMessageBox and InputBox, each inspected through
    // the same timer.
    for (const int kind : {0, 1, 2}) {
        Qt::WindowFlags flags;
        QTimer::singleShot(0, [&flags] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            flags = box->windowFlags();
            box->close();
        });
        if (kind == 0)
            ShowMessage("un");
        else if (kind == 1)
            ShowMessageBox("deux", "Kestrova", MB_YESNO);
        else
            InputBox("Kestrova", "trois", "");
        SCOPED_TRACE(kind);
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    }
}

// A text is shown as it stands, never as markup: boxes quote what servers answer.
TEST(Dialogs, TheRealDialogsShowTheirTextAsItStands) {
    TApplication app;
    const std::string text = "<h1>Maintenance</h1>";
    std::vector<std::string> seen;
    // A QMessageBox also reports its own text format, beside that of each label holding the text,
    // which makes three expected entries for the two dialogs.
    auto look = [&seen] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->text().contains("Maintenance"))
                seen.push_back(label->textFormat() == Qt::PlainText ? "plain" : "markup");
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            seen.push_back(box->textFormat() == Qt::PlainText ? "plain" : "markup");
        dialog->close();
    };
    QTimer::singleShot(0, look);
    ShowMessage(text);
    QTimer::singleShot(0, look);
    InputBox("Titre", text, "");
    EXPECT_EQ(seen, (std::vector<std::string>{"plain", "plain", "plain"}));
}

// Closing the window of a real dialog is an answer of its own, as with the scripted one.
TEST(Dialogs, TheRealMessageDialogCanBeClosedWithoutAButton) {
    TApplication app;
    bool refused = false;
    // The close at zero delay is the answer under test.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    // This timer acts only if the box survived the close: it clicks the first button so the loop
    // ends and the test fails rather than hanging.
    QTimer::singleShot(200, [&refused] { // still open: press a button to end the test
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            refused = true;
            box->buttons().front()->click();
        }
    });
    // Cancel is not among these buttons, yet the closed box must answer mrCancel.
    int answer = MessageDlg("Failed", TMsgDlgType::mtConfirmation,
                            {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore});
    EXPECT_FALSE(refused);
    EXPECT_EQ(answer, mrCancel);
}

TEST(Dialogs, PresentersNestAndComeBack) {
    TApplication app;
    TScriptedDialogs outer;
    {
        // While inner lives it takes every request; once it is destroyed, outer receives them
        // again, so outer records only the second message.
        TScriptedDialogs inner;
        ShowMessage("inner");
        EXPECT_EQ(inner->shown.size(), 1u);
    }
    ShowMessage("outer");
    ASSERT_EQ(outer->shown.size(), 1u);
    EXPECT_EQ(outer->shown[0].text, "outer");
}

} // namespace
