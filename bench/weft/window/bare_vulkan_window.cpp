// The least a Qt program can do to show a window drawn with Vulkan: clear one frame and present it.
// It is the yardstick for how quickly a weft window shows its first frame. Like a weft program, it
// leaves a receipt in `WEFT_READY_DIR` once the GPU has finished that frame, and then waits.
//
//   bare_vulkan_window [WIDTHxHEIGHT]      460x480 unless given

#include <QFile>
#include <QGuiApplication>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QVulkanFunctions>
#include <QVulkanInstance>
#include <QVulkanWindow>

#include <unistd.h>

namespace {

void leave_receipt() {
  const QByteArray folder = qgetenv("WEFT_READY_DIR");
  if (folder.isEmpty()) return;
  QFile receipt(QString::fromUtf8(folder) + "/bare_vulkan_window." + QString::number(getpid()));
  if (receipt.open(QIODevice::WriteOnly)) receipt.write("{}\n");
}

class Clear final : public QVulkanWindowRenderer {
 public:
  explicit Clear(QVulkanWindow& window) : window_(window) {}

  void startNextFrame() override {
    const VkClearValue clear[] = {{.color = {{0.1f, 0.1f, 0.12f, 1}}}, {.depthStencil = {1, 0}}};
    const QSize size = window_.swapChainImageSize();
    const VkRenderPassBeginInfo pass{.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                                     .renderPass = window_.defaultRenderPass(),
                                     .framebuffer = window_.currentFramebuffer(),
                                     .renderArea = {{0, 0},
                                                    {static_cast<std::uint32_t>(size.width()),
                                                     static_cast<std::uint32_t>(size.height())}},
                                     .clearValueCount = 2,
                                     .pClearValues = clear};
    QVulkanDeviceFunctions& device = *window_.vulkanInstance()->deviceFunctions(window_.device());
    device.vkCmdBeginRenderPass(window_.currentCommandBuffer(), &pass, VK_SUBPASS_CONTENTS_INLINE);
    device.vkCmdEndRenderPass(window_.currentCommandBuffer());
    window_.frameReady();
    if (std::exchange(first_, false)) {
      QTimer::singleShot(0, &window_, [this, &device] {
        device.vkDeviceWaitIdle(window_.device());
        leave_receipt();
      });
    }
  }

 private:
  QVulkanWindow& window_;
  bool first_ = true;
};

class Window final : public QVulkanWindow {
 public:
  QVulkanWindowRenderer* createRenderer() override { return new Clear(*this); }
};

/// The size asked for in the first argument that Qt left, or 460x480.
QSize size_asked(const QStringList& arguments) {
  constexpr QSize usual(460, 480);
  if (arguments.size() < 2) return usual;
  const QStringList sides = arguments[1].split('x');
  bool wide = false, high = false;
  const QSize size =
      sides.size() == 2 ? QSize(sides[0].toInt(&wide), sides[1].toInt(&high)) : usual;
  return wide && high && !size.isEmpty() ? size : usual;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  QVulkanInstance instance;
  if (!instance.create()) return 1;
  Window window;
  window.setVulkanInstance(&instance);
  window.resize(size_asked(QGuiApplication::arguments()));
  window.show();
  return QGuiApplication::exec();
}
