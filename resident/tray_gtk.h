// The window-system side of the resident on GTK 3: a hidden window, a status
// icon in the tray, the owner-drawn popup menu and kernel device
// notifications, all turned into messages for ResidentWindow.
#pragma once
#include "resident.h"

namespace resident {

class GtkDesktop : public Desktop {
 public:
  GtkDesktop();
  ~GtkDesktop() override;
  bool RegisterWindowClass() override;
  bool CreateResidentWindow(ResidentWindow& window) override;
  bool AddTrayIcon(int icon, const std::string& tip) override;
  void RemoveTrayIcon() override;
  void ShowMenu(const std::vector<MenuItem>& items) override;
  void PostQuit(int code) override;
  int RunMessageLoop() override;

  struct State;

 private:
  State* state_;
};

}  // namespace resident
