// The reference of the box's start-up benchmark: a plain Qt Widgets window of the box's size.
// With --label it also shows one line of Chinese text in the box's font (so text rendering and
// the CJK font are part of the reference too). Built with MVGB_WITH_BROWSER_ENGINE it is the same
// window in a program that carries the browser engine, which shares OpenGL contexts from the
// start as the engine requires: the floor of any program hosting the engine's views.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

#ifdef MVGB_WITH_BROWSER_ENGINE
#include <QWebEngineView>
#endif

int main(int argc, char** argv) {
#ifdef MVGB_WITH_BROWSER_ENGINE
  // Keeps the engine linked in and sets what it needs before the application exists. The
  // address goes into a volatile: a mere `(void)` mention compiles to nothing, and the linker
  // (--as-needed) then leaves the engine's libraries out of the program altogether.
  static const QMetaObject* volatile engineLinked = &QWebEngineView::staticMetaObject;
  (void)engineLinked;
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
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
