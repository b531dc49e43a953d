#pragma once

class QWidget;

// Places a top-level window in the middle of the screen it will show on.
void CentreOnScreen(QWidget& window);
