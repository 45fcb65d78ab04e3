// The demo packages' game: a window with the game's cover that jumps about; a click on it scores.
// It reads its name, summary and cover from game.txt and cover.png beside the program, so one
// program serves every demo package.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class TField : public QWidget {
 public:
  // The cover is scaled once to fit 120 by 48, keeping its proportions; a missing cover.png leaves
  // it null and a disc is painted instead. The timer belongs to the widget and moves the target
  // every 900 ms.
  TField(const QPixmap& cover, QLabel* score) : FCover(cover.scaled(120, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)), FScore(score) {
    setMinimumSize(480, 320);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { Jump(); });
    timer->start(900);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor("#101830"));
    if (FCover.isNull()) {
      p.setBrush(QColor("#ffd23f"));
      p.drawEllipse(FAt, 36, 36);
    } else {
      p.drawPixmap(FAt - QPoint(FCover.width() / 2, FCover.height() / 2), FCover);
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    // A click scores within 60 pixels of the target's centre, measured as horizontal plus vertical
    // distance: a click 30 across and 40 down is 70 away and misses.
    if ((e->position().toPoint() - FAt).manhattanLength() > 60) return;
    ++FPoints;
    FScore->setText(QStringLiteral("得分：%1").arg(FPoints));
    Jump();
  }

 private:
  void Jump() {
    auto* random = QRandomGenerator::global();
    // The target stays 40 pixels inside each edge. qMax keeps the bound at least 1 when the field
    // is 80 pixels or less across, so the point then sits at 40.
    FAt = QPoint(40 + random->bounded(qMax(1, width() - 80)), 40 + random->bounded(qMax(1, height() - 80)));
    update();
  }
  QPixmap FCover;
  QLabel* FScore;
  QPoint FAt{240, 160};
  int FPoints = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString dir = QCoreApplication::applicationDirPath() + '/';
  QString name = QStringLiteral("演示游戏"), summary;
  QFile about(dir + "game.txt");
  if (about.open(QIODevice::ReadOnly)) {
    const QStringList lines = QString::fromUtf8(about.readAll()).split('\n');
    // A blank or missing first line keeps the default name; a missing second line leaves the
    // summary empty.
    if (!lines.value(0).trimmed().isEmpty()) name = lines.value(0).trimmed();
    summary = lines.value(1).trimmed();
  }
  QWidget window;
  window.setWindowTitle(name);
  auto* column = new QVBoxLayout(&window);
  auto* title = new QLabel(QStringLiteral("<b>%1</b>　%2").arg(name.toHtmlEscaped(), summary.toHtmlEscaped()));
  auto* score = new QLabel(QStringLiteral("得分：0"));
  column->addWidget(title);
  column->addWidget(new TField(QPixmap(dir + "cover.png"), score), 1);
  column->addWidget(score);
  window.show();
  return app.exec();
}
