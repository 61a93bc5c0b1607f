#pragma once
// Laying a frame under a background: the background lies over the page.  Each pixel shows
// the background where the background is not exactly black and the frame where it is black,
// so black in the page shows the background.
#include <QImage>

// Turns `image` into its composition with `background` in place; pixels outside the
// background count as under black background.
void ComposeUnderBackground(QImage& image, const QImage& background);
