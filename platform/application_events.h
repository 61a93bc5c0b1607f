#pragma once
// Application-wide events: every key press of any window of the program is offered to
// OnShortCut first, with its Windows virtual-key code (F1 112 .. F24 135; keys without a
// code of their own here pass 0).  A handler that sets `handled` keeps the key from the
// window it was meant for.  Auto-repeated presses of a held key are offered too.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class TApplicationEvents : public QObject {
 public:
  explicit TApplicationEvents(QObject* parent = nullptr);
  ~TApplicationEvents() override;

  std::function<void(int virtualKey, bool& handled)> OnShortCut;

  // The virtual-key code of a Qt key; 0 for keys not mapped.
  static int VirtualKeyOf(int qtKey);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The key press being delivered (its address, key and time) and the widget it last reached;
  // cleared by the release.
  const QEvent* deliveringPress_ = nullptr;
  int deliveringKey_ = 0;
  quint64 deliveringTimestamp_ = 0;
  QPointer<QWidget> lastReceiver_;
  int inHandler_ = 0;
};
