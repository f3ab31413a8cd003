/*
 * Two button controls wrap Qt buttons. TSpeedButton drives its own QToolButton, while TBitBtn
 * hands a QPushButton to TButton. Each keeps a copy of the glyph it was given and shows that
 * glyph's pixmap as its icon, at the pixmap's own size.
 */
#include "vcl/Buttons.h"

#include "vcl/Forms.h"

#include <QIcon>
#include <QPushButton>
#include <QToolButton>

namespace vcl {

TSpeedButton::TSpeedButton(TComponent* owner)
    : TControl(owner, new QToolButton), button_(static_cast<QToolButton*>(Widget())) {
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click reaches OnClick through SafeCall, the same road that Click() takes.
    QObject::connect(button_, &QToolButton::clicked, [this] { SafeCall(OnClick, this); });
    PressedByEnter(*button_);
}

std::string TSpeedButton::Caption() const {
    return FromQString(button_->text());
}

void TSpeedButton::SetCaption(const std::string& caption) {
    button_->setText(ToQString(caption));
    // An empty caption leaves the icon alone, with no gap beside it.
    button_->setToolButtonStyle(caption.empty() ? Qt::ToolButtonIconOnly
                                                : Qt::ToolButtonTextBesideIcon);
}

void TSpeedButton::SetGlyph(const TPicture& glyph) {
    glyph_ = glyph;
    // An empty glyph clears the icon but keeps the last icon size.
    button_->setIcon(glyph.Empty() ? QIcon() : QIcon(glyph.Pixmap()));
    if (!glyph.Empty())
        button_->setIconSize(glyph.Pixmap().size());
}

void TSpeedButton::SetFlat(bool flat) {
    button_->setAutoRaise(flat);
}

void TSpeedButton::Click() {
    SafeCall(OnClick, this);
}

TBitBtn::TBitBtn(TComponent* owner)
    : TButton(owner, new QPushButton), push_(static_cast<QPushButton*>(Widget())) {
}

void TBitBtn::SetGlyph(const TPicture& glyph) {
    glyph_ = glyph;
    push_->setIcon(glyph.Empty() ? QIcon() : QIcon(glyph.Pixmap()));
    if (!glyph.Empty())
        push_->setIconSize(glyph.Pixmap().size());
}

} // namespace vcl
