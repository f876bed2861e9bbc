// Pictures of the window for a person to look at (BUILD/artifacts/): the
// Japanese texts must render without empty boxes.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QImage>
#include <QPixmap>

#include "tests/ui/ui_harness.h"

namespace pelun::test {
namespace {

std::filesystem::path ArtifactsDir() {
  const auto dir = BinDir().parent_path() / "artifacts";
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(ScreenshotTest, IdleWindow) {
  ProgramDir dir;
  ModalDriver modals;
  WriteFileBytes(dir.Ini(), "[Config]\r\nService=6\r\nKeyWord=" + Cp932("介護 デイ") +
                                "\r\nArea=0000000000001\r\nCompany=0010\r\nAreaSel=0\r\n");
  auto frm = OpenWindow(dir);
  const QPixmap shot = frm->grab();
  EXPECT_EQ(shot.size(), QSize(466, 422));
  const auto file = ArtifactsDir() / "window_idle.png";
  ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));
  // Not blank: the labels and lists draw something.
  const QImage image = shot.toImage();
  EXPECT_NE(image.pixel(30, 45), image.pixel(300, 200));

  // The service list dropped down: 25 rows of 12 pixels.
  frm->cmbService->showPopup();
  QWidget* popup = frm->cmbService->view()->window();
  ASSERT_TRUE(WaitUntil([&] { return popup->isVisible(); }, 10000));
  ASSERT_TRUE(popup->grab().save(QString::fromStdString((ArtifactsDir() / "window_service_list.png").string())));
  EXPECT_EQ(frm->cmbService->view()->visualRect(frm->cmbService->model()->index(1, 0)).height(), 12);
  EXPECT_GE(frm->cmbService->view()->viewport()->height(), 25 * 12);
  EXPECT_LT(frm->cmbService->view()->viewport()->height(), 26 * 12);
  frm->cmbService->hidePopup();
}

}  // namespace
}  // namespace pelun::test
