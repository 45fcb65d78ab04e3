// The reference of the box's start-up benchmark: a plain Qt Widgets window of the box's size.
// With --label it also shows one line of Chinese text in the box's font (so text rendering and
// the CJK font are part of the reference too).
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("mvgb-bench-minimal");
  window.resize(893, 656);
  if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
    auto* label = new QLabel(QStringLiteral("当前没有下载任务"), &window);
    label->setFont(QFont("Noto Sans CJK SC"));
    label->move(10, 10);
  }
  window.show();
  return app.exec();
}
