/*
 * Wraps each Qt widget in a framework control: every constructor hands a new widget to TControl
 * and keeps a typed pointer to it, taken back from Widget(). Qt signals are connected to the
 * control's event fields through SafeCall, so a handler's exception goes to HandleCurrentException
 * instead of into Qt. A memo's lines are stored nowhere but in the widget's plain text: TTextLines
 * reads it through a getter, splits it on '\n', edits the vector and writes the joined text back
 * on every call. Combo box and list box items also live only in their widget, reached through
 * TItemStrings' table of functions. A label refits its size whenever its caption, wrapping or
 * condensing changes.
 */
#include "vcl/StdCtrls.h"

#include "vcl/Forms.h"
#include "vcl/SysUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

namespace vcl {

namespace {

// Letters condensed to less than half their width no longer read.
constexpr int kNarrowest = 50; // percent of the letters' width

// A line holding a break becomes several lines, as in a real memo; an empty one stays a line.
std::vector<std::string> MemoLines(const std::string& line) {
    // When SplitLines returns no parts, one empty part is added, so the line still takes a place.
    auto parts = SplitLines(line);
    if (parts.empty())
        parts.emplace_back();
    return parts;
}

} // namespace

TLabel::TLabel(TComponent* owner)
    : TControl(owner, new QLabel), label_(static_cast<QLabel*>(Widget())) {
    // A caption is text as it stands, as the framework's labels show it: a server's answer
    // shown in a status line must not turn into a heading or a link.
    label_->setTextFormat(Qt::PlainText);
}
// caption_ keeps the text exactly as set, so Caption() returns it unchanged, while the widget
// shows it after ShownLineBreaks.
void TLabel::SetCaption(const std::string& caption) {
    caption_ = caption;
    label_->setText(ToQString(ShownLineBreaks(caption)));
    FitCaption();
}
void TLabel::SetWordWrap(bool wordWrap) {
    label_->setWordWrap(wordWrap);
    FitCaption();
}
void TLabel::SetCondenseToFit(bool condense) {
    condense_ = condense;
    FitCaption();
}
// Three cases decide the size: condensing keeps the width and sets one line's height; word wrap
// keeps the width and takes the height the wrapped text needs; otherwise the label shrinks or
// grows to its caption.
void TLabel::FitCaption() {
    if (condense_) {
        QFont font = label_->font();
        font.setStretch(QFont::Unstretched);
        // The lambda captures font by reference, so each call measures with the stretch as last
        // changed.
        auto width = [&] { return QFontMetrics(font).size(0, label_->text()).width(); };
        // Letters narrowed by the share the caption runs over, then step by step: the
        // narrowed widths are rounded per glyph.
        const int room = label_->width();
        // Example: room 120 and natural 200 give a stretch of 120 * 100 / 200 = 60; room 80 gives
        // 40, which is raised to kNarrowest, 50.
        if (const int natural = width(); natural > room) {
            font.setStretch(std::max(kNarrowest, room * QFont::Unstretched / natural));
            // The first estimate can still be too wide after per-glyph rounding, so the stretch
            // drops by one until it fits or reaches 50.
            while (width() > room && font.stretch() > kNarrowest)
                font.setStretch(font.stretch() - 1);
        }
        label_->setFont(font);
        label_->resize(room, QFontMetrics(font).height());
    } else if (label_->wordWrap())
        label_->resize(label_->width(), label_->heightForWidth(label_->width()));
    else
        label_->adjustSize();
}
// A label that fills its background paints its own colour; one that does not shows what lies
// behind it.
void TLabel::SetTransparent(bool transparent) {
    label_->setAutoFillBackground(!transparent);
}

TGroupBox::TGroupBox(TComponent* owner)
    : TControl(owner, new QGroupBox), box_(static_cast<QGroupBox*>(Widget())) {
}
std::string TGroupBox::Caption() const {
    return FromQString(box_->title());
}
void TGroupBox::SetCaption(const std::string& caption) {
    box_->setTitle(ToQString(caption));
}

TButton::TButton(TComponent* owner) : TButton(owner, new QPushButton) {
}
// Lets a derived button supply its own QPushButton; both constructors end in Wire, so every button
// gets the same connections.
TButton::TButton(TComponent* owner, QPushButton* button)
    : TControl(owner, button), button_(button) {
    Wire();
}
void TButton::Wire() {
    QObject::connect(button_, &QPushButton::clicked, [this] { SafeCall(OnClick, this); });
    PressedByEnter(*button_);
}
std::string TButton::Caption() const {
    return FromQString(button_->text());
}
void TButton::SetCaption(const std::string& caption) {
    button_->setText(ToQString(caption));
}
// Calls the handler directly, without a click signal from the widget.
void TButton::Click() {
    SafeCall(OnClick, this);
}

TEdit::TEdit(TComponent* owner)
    : TControl(owner, new QLineEdit), edit_(static_cast<QLineEdit*>(Widget())) {
    // textChanged is emitted for SetText as well as for typing, so OnChange runs in both cases.
    QObject::connect(edit_, &QLineEdit::textChanged, [this] { SafeCall(OnChange, this); });
}
std::string TEdit::Text() const {
    return FromQString(edit_->text());
}
void TEdit::SetText(const std::string& text) {
    edit_->setText(ToQString(text));
}

TCheckBox::TCheckBox(TComponent* owner)
    : TControl(owner, new QCheckBox), box_(static_cast<QCheckBox*>(Widget())) {
    // clicked is emitted for the user's clicks, not for setChecked, so SetChecked does not run
    // OnClick.
    QObject::connect(box_, &QCheckBox::clicked, [this] { SafeCall(OnClick, this); });
}
bool TCheckBox::Checked() const {
    return box_->isChecked();
}
void TCheckBox::SetChecked(bool checked) {
    box_->setChecked(checked);
}
std::string TCheckBox::Caption() const {
    return FromQString(box_->text());
}
void TCheckBox::SetCaption(const std::string& caption) {
    box_->setText(ToQString(caption));
}

TRadioButton::TRadioButton(TComponent* owner)
    : TControl(owner, new QRadioButton), button_(static_cast<QRadioButton*>(Widget())) {
    QObject::connect(button_, &QRadioButton::clicked, [this] { SafeCall(OnClick, this); });
}
bool TRadioButton::Checked() const {
    return button_->isChecked();
}
void TRadioButton::SetChecked(bool checked) {
    if (checked) {
        button_->setChecked(true);
        return;
    }
    // Qt refuses to uncheck an exclusive radio button by itself.
    button_->setAutoExclusive(false);
    button_->setChecked(false);
    button_->setAutoExclusive(true);
}
std::string TRadioButton::Caption() const {
    return FromQString(button_->text());
}
void TRadioButton::SetCaption(const std::string& caption) {
    button_->setText(ToQString(caption));
}

// Lines of a text widget.

std::vector<std::string> TTextLines::Split() const {
    // Example: "a\n\n" gives "a" and "", "a\nb" gives "a" and "b", and an empty text gives no
    // lines.
    std::string text = get_();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Every line, the last included, gets a '\n', so no lines give an empty text and Split reads back
// exactly the lines written.
void TTextLines::Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    set_(text);
}

// Each line goes through MemoLines, so one holding a break becomes several lines and an empty one
// stays; the widget is then written only once.
void TTextLines::Assign(const std::vector<std::string>& lines) {
    std::vector<std::string> memoLines;
    memoLines.reserve(lines.size());
    for (const auto& line : lines) {
        for (auto& part : MemoLines(line))
            memoLines.push_back(std::move(part));
    }
    Join(memoLines);
}

// Each access reads and splits the whole text anew, so its cost grows with the text's length.
std::string TTextLines::Get(int index) const {
    auto lines = Split();
    CheckIndex(index, static_cast<int>(lines.size()));
    return lines[static_cast<std::size_t>(index)];
}

void TTextLines::Put(int index, std::string text) {
    auto lines = Split();
    CheckIndex(index, static_cast<int>(lines.size()));
    lines[static_cast<std::size_t>(index)] = std::move(text);
    Join(lines);
}

// The bound of Count + 1 lets index equal Count, appending; a text holding breaks inserts several
// lines at that place.
void TTextLines::Insert(int index, std::string text) {
    auto lines = Split();
    CheckIndex(index, static_cast<int>(lines.size()) + 1);
    auto parts = MemoLines(text);
    lines.insert(lines.begin() + index, parts.begin(), parts.end());
    Join(lines);
}

void TTextLines::Delete(int index) {
    auto lines = Split();
    CheckIndex(index, static_cast<int>(lines.size()));
    lines.erase(lines.begin() + index);
    Join(lines);
}

TMemo::TMemo(TComponent* owner)
    : TControl(owner, new QPlainTextEdit), memo_(static_cast<QPlainTextEdit*>(Widget())),
      lines_(std::make_unique<TTextLines>(
          [this] { return FromQString(memo_->toPlainText()); },
          [this](const std::string& text) { memo_->setPlainText(ToQString(text)); })) {
    // Without wrapping, each line of the text is one line on screen.
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // By default Tab moves the focus instead of typing a tab.
    SetWantTabs(false);
}
void TMemo::SetWantTabs(bool wantTabs) {
    memo_->setTabChangesFocus(!wantTabs);
}
std::string TMemo::Text() const {
    return FromQString(memo_->toPlainText());
}
void TMemo::SetText(const std::string& text) {
    memo_->setPlainText(ToQString(text));
}
void TMemo::SetReadOnly(bool readOnly) {
    memo_->setReadOnly(readOnly);
}
void TMemo::SetScrollBars(TScrollStyle style) {
    // Bars are always shown or always hidden, never only when the text overflows.
    bool h = style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth;
    bool v = style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth;
    memo_->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    memo_->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// Items of a combo box or list box.

class TItemStrings : public TStrings {
public:
    // The functions act on the widget directly, so there is no copy of the items to keep in step.
    struct Access {
        std::function<int()> count;
        std::function<std::string(int)> get;
        std::function<void(int, const std::string&)> put;
        std::function<void(int, const std::string&)> insert;
        std::function<void(int)> remove;
        std::function<void()> clear;
    };
    explicit TItemStrings(Access access) : a_(std::move(access)) {}
    int Count() const override { return a_.count(); }
    std::string Get(int index) const override {
        CheckIndex(index, Count());
        return a_.get(index);
    }
    void Put(int index, std::string text) override {
        CheckIndex(index, Count());
        a_.put(index, text);
    }
    void Insert(int index, std::string text) override {
        CheckIndex(index, Count() + 1);
        a_.insert(index, text);
    }
    void Delete(int index) override {
        CheckIndex(index, Count());
        a_.remove(index);
    }
    void Clear() override { a_.clear(); }

private:
    Access a_;
};

TComboBox::TComboBox(TComponent* owner)
    : TControl(owner, new QComboBox), combo_(static_cast<QComboBox*>(Widget())) {
    combo_->setEditable(true);
    // Editable, so the user can type a text that names no item.
    items_ = std::make_unique<TItemStrings>(TItemStrings::Access{
        [this] { return combo_->count(); },
        [this](int i) { return FromQString(combo_->itemText(i)); },
        [this](int i, const std::string& s) { combo_->setItemText(i, ToQString(s)); },
        [this](int i, const std::string& s) {
            // Qt selects the first item put into an empty box; the framework selects none.
            int current = combo_->currentIndex();
            // Example: in an empty box currentIndex is -1; after Qt inserts "a" and selects it,
            // the index is set back to -1.
            combo_->insertItem(i, ToQString(s));
            if (current < 0)
                combo_->setCurrentIndex(-1);
        },
        [this](int i) { combo_->removeItem(i); }, [this] { combo_->clear(); }});
    // Runs for typing in the editable field as well as for changes of selection.
    QObject::connect(combo_, &QComboBox::currentTextChanged, [this] { SafeCall(OnChange, this); });
}
TComboBox::~TComboBox() = default;
TStrings& TComboBox::Items() {
    return *items_;
}
int TComboBox::ItemIndex() const {
    return combo_->currentIndex();
}
void TComboBox::SetItemIndex(int index) {
    // As with the native control, an index that names no item clears the selection.
    combo_->setCurrentIndex(index >= 0 && index < combo_->count() ? index : -1);
}
std::string TComboBox::Text() const {
    return FromQString(combo_->currentText());
}

TListBox::TListBox(TComponent* owner)
    : TControl(owner, new QListWidget), list_(static_cast<QListWidget*>(Widget())) {
    items_ = std::make_unique<TItemStrings>(TItemStrings::Access{
        [this] { return list_->count(); },
        [this](int i) { return FromQString(list_->item(i)->text()); },
        [this](int i, const std::string& s) { list_->item(i)->setText(ToQString(s)); },
        [this](int i, const std::string& s) { list_->insertItem(i, ToQString(s)); },
        [this](int i) { delete list_->takeItem(i); }, [this] { list_->clear(); }});
}
TListBox::~TListBox() = default;
TStrings& TListBox::Items() {
    return *items_;
}
int TListBox::ItemIndex() const {
    return list_->currentRow();
}
void TListBox::SetItemIndex(int index) {
    // Like the combo box, an index that names no item clears the selection.
    list_->setCurrentRow(index >= 0 && index < list_->count() ? index : -1);
}

} // namespace vcl
