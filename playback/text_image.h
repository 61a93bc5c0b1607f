#pragma once
// TFormTextImage: the hidden page-image window.  Every loader keeps one per item in the
// renderer's PageImage and draws the page into its Image1; RenderRichText rasterises the rich
// text of RichEdit1 over the background colour of the ".rbc" sidecar file.
#include <QImage>
#include <QTextEdit>
#include <QWidget>

#include "platform/cp949.h"
#include "platform/raster.h"

class QCheckBox;

// A read-only rich-text control without border or scroll bars.
class TRichEdit : public QTextEdit {
 public:
  explicit TRichEdit(QWidget* parent);
  // Loads an RTF file (or plain code page 949 text); false when the file cannot be read.
  bool LoadFromFile(const AnsiString& path);
  void SetColor(TColor colour);  // background of the client area
  QSize ClientSize();
};

class TFormTextImage : public QWidget {
 public:
  explicit TFormTextImage(QWidget* owner);

  QImage Image1;                   // the page bitmap
  QCheckBox* CheckBox1 = nullptr;  // never takes the focus
  TRichEdit* RichEdit1 = nullptr;

  // Image1 becomes width x height pixels, black; the form is 35 wider and 60 taller.
  void SetImageSize(int width, int height);
  // Image1 becomes the client area of RichEdit1 less one column, over the sidecar colour,
  // shifted up one row, its last two columns and last row black.
  void RenderRichText(const AnsiString& path);

  // The sidecar of a rich-text file: the same path with the extension ".rbc".
  static AnsiString SidecarPath(const AnsiString& path);
};
