#pragma once

#include <QApplication>
#include <QWidget>
#include <string>

// The one application object of the window tests (offscreen unless told otherwise).
QApplication& TestApp();

// Saves what the window shows as build/screenshots/<name>.png, for a person to look at.
std::string SaveScreenshot(QWidget& window, const std::string& name);

// A base of window test fixtures: the application exists before any member window.
struct WithTestApp {
  WithTestApp() { TestApp(); }
};
