/*
 * Puts the macOS menu bar functions behind the tray port. The adapter makes its top-level calls
 * through a table of functions that can be replaced, while the menu items it returns call their
 * native item directly. Starting, serving and ending the main loop also bypass the table.
 */
#include "internal/adapter/systray/adapter.hpp"


namespace mivo::systray {
namespace {

// Keeps no state besides the native item, so title and check mark live there. The item is used
// without a null check and must not be null.
class MenuItemAdapter : public ports::SystrayMenuItem {
 public:
  explicit MenuItemAdapter(darwin::MenuItemPtr item) : item_(std::move(item)) {}

  void AddSeparator() override { item_->AddSeparator(); }
  ports::SystrayMenuItemPtr AddSubMenuItem(const std::string& title) override {
    return std::make_shared<MenuItemAdapter>(item_->AddSubMenuItem(title));
  }
  void Check() override { item_->Check(); }
  bool Checked() override { return item_->Checked(); }
  // Hands out the item's own queue, so callers asking the same item share its clicks.
  ports::SignalQueuePtr Clicked() override { return item_->ClickedCh; }
  void Disable() override { item_->Disable(); }
  void Enable() override { item_->Enable(); }
  void Hide() override { item_->Hide(); }
  void SetTitle(const std::string& title) override { item_->SetTitle(title); }
  void Show() override { item_->Show(); }
  void Uncheck() override { item_->Uncheck(); }

 private:
  darwin::MenuItemPtr item_;
};

}  // namespace

BackendFuncs& Backend() {
  // Made on the first call and never deleted, so it stays usable while the program shuts down.
  // Replacing an entry affects every adapter.
  static auto* funcs = new BackendFuncs{
      .set_title = &darwin::SetTitle,
      .set_template_icon = &darwin::SetTemplateIcon,
      .add_menu_item = &darwin::AddMenuItem,
      .add_separator = [] { darwin::AddSeparator(); },
  };
  return *funcs;
}

ports::SystrayMenuItemPtr Adapter::AddMenuItem(const std::string& title) {
  return std::make_shared<MenuItemAdapter>(Backend().add_menu_item(title));
}
void Adapter::AddSeparator() { Backend().add_separator(); }
void Adapter::SetIcon(const std::vector<std::uint8_t>& image, bool template_image) {
  Backend().set_template_icon(image, template_image);
}
void Adapter::SetTitle(const std::string& title) { Backend().set_title(title); }

std::shared_ptr<Adapter> NewAdapter() { return std::make_shared<Adapter>(); }

void Run(std::function<void()> on_ready, std::function<void()> on_exit) {
  // Both callbacks are set before the loop starts, so it cannot begin without them.
  darwin::SetReadyCallback(std::move(on_ready));
  darwin::SetExitCallback(std::move(on_exit));
  darwin::RunLoop(false);
}

void RunHeadless(std::function<void()> on_ready, std::function<void()> on_exit) {
  darwin::SetReadyCallback(std::move(on_ready));
  darwin::SetExitCallback(std::move(on_exit));
  darwin::RunLoop(true);
}

void Quit() { darwin::QuitLoop(); }

void ServeMainQueueWhile(const std::function<void()>& work) { darwin::ServeMainQueueWhile(work); }

}  // namespace mivo::systray
