#pragma once
// A captioned group of radio items laid out in columns, one item chosen at most.  Items are
// texts; ItemIndex is the chosen item, -1 for none.  A click on an item raises OnClick after
// ItemIndex follows it; setting items or ItemIndex from code raises nothing.
#include <QGroupBox>
#include <QStringList>
#include <functional>
#include <vector>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TRadioGroup(QWidget* parent = nullptr);

  int Columns = 1;
  // Replaces every item; none is chosen afterwards.
  void SetItems(const QStringList& items);
  QStringList Items() const;
  int ItemIndex() const;
  // -1 or an index past the items chooses none.
  void SetItemIndex(int index);
  QRadioButton* Button(int index) const;

  std::function<void()> OnClick;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayoutItems();

  QButtonGroup* group_;
  std::vector<QRadioButton*> buttons_;
};
