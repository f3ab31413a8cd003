/*
 * Each control carries one Qt widget, and this code maps the framework's properties onto it:
 * placement, visibility, hint, font, colour and popup menu. It also holds the UTF-8 text
 * conversions and a key filter that lets Enter press a button. The widget is held through a
 * QPointer, so a widget its parent has already destroyed is not deleted twice. Visibility lives in
 * a flag, so a control can be shown or hidden before it has a parent.
 */
#include "vcl/Controls.h"

#include "vcl/Forms.h"
#include "vcl/Menus.h"

#include <QAbstractButton>
#include <QFont>
#include <QKeyEvent>
#include <QPalette>
#include <QTextDocument>

namespace vcl {

namespace {

// Key filter for one button; it is created as the button's child, so it goes with the button.
class TEnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // Other keys, disabled buttons and any modifier except the keypad flag (which the keypad's
        // Enter carries) go on to Qt untouched.
        if (!button || !button->isEnabled() ||
            (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // animateClick shows the press and emits clicked; returning true keeps the key from
        // reaching the button itself.
        button->animateClick();
        return true;
    }
};

} // namespace

void PressedByEnter(QWidget& button) {
    button.installEventFilter(new TEnterPresses(&button));
}

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {
}

TControl::~TControl() {
    // A parent widget released first has taken its children with it; QPointer knows.
    delete widget_.data();
}

void TControl::SetParent(TControl* parent) {
    parent_ = parent;
    // Qt hides a widget whose parent changes, so the stored flag is applied again afterwards.
    widget_->setParent(parent ? parent->Widget() : nullptr);
    widget_->setVisible(visible_);
}

void TControl::SetVisible(bool visible) {
    visible_ = visible;
    // A control without a parent widget would become a window of its own: it waits for one.
    if (widget_->parentWidget())
        widget_->setVisible(visible);
}

std::string TControl::Hint() const {
    return FromQString(widget_->toolTip());
}

void TControl::SetHint(const std::string& hint) {
    widget_->setToolTip(ToQString(hint));
    const auto* button = qobject_cast<QAbstractButton*>(widget_.data());
    // A button with its own text keeps that text as its accessible name.
    if (!button || button->text().isEmpty())
        widget_->setAccessibleName(ToQString(hint));
}

void TControl::SetBounds(int left, int top, int width, int height) {
    SetSize(width, height);
    widget_->move(left, top);
}

void TControl::SetSize(int width, int height) {
    // A fixed window has minimum equal to maximum, so a plain resize would be refused;
    // setFixedSize moves both bounds.
    if (widget_->isWindow() && widget_->minimumSize() == widget_->maximumSize())
        widget_->setFixedSize(width, height);
    else
        widget_->resize(width, height);
}

void TControl::SetFont(const TFont& font) {
    QFont f(ToQString(font.Name));
    f.setPointSize(font.Size);
    f.setBold(font.Bold);
    widget_->setFont(f);
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::WindowText, ToQColor(font.Color));
    // Both roles are set, so labels (WindowText) and edit boxes (Text) take the colour.
    palette.setColor(QPalette::Text, ToQColor(font.Color));
    widget_->setPalette(palette);
}

void TControl::SetColor(TColor color) {
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    widget_->setPalette(palette);
    // Without auto-fill, a child widget would not paint the Window role at all.
    widget_->setAutoFillBackground(true);
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
    popup_menu_ = menu;
    // Drops any earlier connection, so that a second call does not open two menus.
    QObject::disconnect(widget_, &QWidget::customContextMenuRequested, nullptr, nullptr);
    if (!menu) {
        widget_->setContextMenuPolicy(Qt::DefaultContextMenu);
        return;
    }
    widget_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The connection's context is the widget, so it ends with the widget. Popup takes screen
    // coordinates, hence mapToGlobal.
    QObject::connect(widget_, &QWidget::customContextMenuRequested, widget_,
                     [this](const QPoint& at) {
                         SafeCall([this, at] {
                             if (popup_menu_) {
                                 QPoint global = widget_->mapToGlobal(at);
                                 popup_menu_->Popup(global.x(), global.y());
                             }
                         });
                     });
}

QString ToQString(const std::string& text) {
    // The explicit length keeps embedded NUL bytes and needs no terminator.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ShownLineBreaks(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    // A CR followed by LF is dropped and the LF kept; a lone CR becomes LF. For example,
    // "a\rb\r\nc" gives "a\nb\nc".
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r')
            shown += text[i];
        else if (i + 1 == text.size() || text[i + 1] != '\n')
            shown += '\n';
    return shown;
}

QString PlainToolTip(const std::string& text) {
    const QString shown = ToQString(ShownLineBreaks(text));
    // Qt's guess decides: text such as "<b>x</b>" is escaped so it shows literally, while plain
    // text passes unchanged.
    return Qt::mightBeRichText(shown) ? shown.toHtmlEscaped() : shown;
}

std::string FromQString(const QString& text) {
    return text.toUtf8().toStdString();
}

} // namespace vcl
