#pragma once

class QApplication;

// The one QApplication of a widget test program, created on first use (offscreen under CTest).
QApplication& widgetTestApp();
