/*
 * TRadioGroup keeps its radio buttons both in buttons_ and in an exclusive QButtonGroup whose ids
 * equal their index, so checkedId gives ItemIndex directly, -1 when none is checked. SetItems
 * rebuilds both lists and places the buttons, resizeEvent places them again, and user clicks reach
 * OnClick through the group's idClicked signal.
 */
#include "platform/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {
  group_ = new QButtonGroup(this);
  // setChecked from code emits no click, so only a user's click reaches OnClick.
  connect(group_, &QButtonGroup::idClicked, this, [this](int) {
    if (OnClick) OnClick();
  });
}

void TRadioGroup::SetItems(const QStringList& items) {
  for (QRadioButton* button : buttons_) {
    group_->removeButton(button);
    delete button;
  }
  buttons_.clear();
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    button->setObjectName(QStringLiteral("item%1").arg(i));
    // The id equal to the index keeps checkedId and buttons_ in step.
    group_->addButton(button, i);
    buttons_.push_back(button);
    // Children added to a box that is already shown stay hidden without this.
    button->show();
  }
  LayoutItems();
}

QStringList TRadioGroup::Items() const {
  QStringList items;
  for (const QRadioButton* button : buttons_) items << button->text();
  return items;
}

int TRadioGroup::ItemIndex() const {
  return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < static_cast<int>(buttons_.size())) {
    buttons_[static_cast<size_t>(index)]->setChecked(true);
    return;
  }
  // An exclusive group cannot uncheck its checked button: lift the rule for the moment.
  group_->setExclusive(false);
  for (QRadioButton* button : buttons_) button->setChecked(false);
  group_->setExclusive(true);
}

QRadioButton* TRadioGroup::Button(int index) const {
  return index >= 0 && index < static_cast<int>(buttons_.size())
             ? buttons_[static_cast<size_t>(index)]
             : nullptr;
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  LayoutItems();
}

// Items fill the columns row by row below the caption, each row of equal height.
void TRadioGroup::LayoutItems() {
  if (buttons_.empty()) return;
  const int columns = std::max(1, Columns);
  // Rows round up: 5 items in 2 columns give 3 rows.
  const int rows = (static_cast<int>(buttons_.size()) + columns - 1) / columns;
  const int top = 18;
  const int left = 8;
  const int columnWidth = (width() - 2 * left) / columns;
  // A box 78 high with 3 rows gives (78-18-6)/3 = 18 per row; the floor of 1 keeps a short box
  // from a zero height.
  const int rowHeight = std::max(1, (height() - top - 6) / rows);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const int row = static_cast<int>(i) / columns;
    const int column = static_cast<int>(i) % columns;
    buttons_[i]->setGeometry(left + column * columnWidth, top + row * rowHeight, columnWidth,
                             std::min(rowHeight, 22));
  }
}
