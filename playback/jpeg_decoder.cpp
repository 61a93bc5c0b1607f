#include "playback/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace {

struct ErrorManager {
  jpeg_error_mgr base;  // first member: the library hands back a pointer to it
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
};

// A fatal error: jump back into LoadFromBytes, which destroys the decompressor.
[[noreturn]] void OnError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->back, 1);
}

// Warnings are kept, never printed.  The end of the data before the picture is complete
// (the library then fills the rest with grey) makes the picture unreadable.
void OnMessage(j_common_ptr info, int level) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  if (level >= 0) return;  // trace messages
  if (info->err->msg_code == JWRN_JPEG_EOF && !err->truncated) {
    err->truncated = true;
    (*info->err->format_message)(info, err->message);
  }
  info->err->num_warnings++;
}

}  // namespace

bool TJpegDecoder::LoadFromBytes(const QByteArray& bytes) {
  Bitmap = QImage();
  Error.clear();
  if (bytes.isEmpty()) {
    Error = QStringLiteral("empty file");
    return false;
  }
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.emit_message = OnMessage;
  // Everything the jump may skip over lives outside this frame or is set before setjmp.
  QImage* out = &Bitmap;
  if (setjmp(err.back)) {
    jpeg_destroy_decompress(&cinfo);
    *out = QImage();
    Error = QString::fromLatin1(err.message);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (static_cast<qint64>(cinfo.image_width) * cinfo.image_height > kMaxJpegPixels) {
    jpeg_destroy_decompress(&cinfo);
    Error = QStringLiteral("picture too large");
    return false;
  }
  // Four bytes a pixel, blue first: the memory layout of Format_RGB32 on this machine.
  cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  *out = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                QImage::Format_RGB32);
  if (out->isNull()) {
    jpeg_destroy_decompress(&cinfo);
    Error = QStringLiteral("out of memory");
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->scanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (err.truncated) {
    *out = QImage();
    Error = QString::fromLatin1(err.message);
    return false;
  }
  return true;
}
