/*
 * Runs the resident program's desktop side on GTK: a hidden toplevel window, a tray status icon, a
 * hand-drawn popup menu and a device-event descriptor watched by the main loop. Every GTK event is
 * turned back into a window-message call on ResidentWndProc, which decides the menu's contents,
 * sizes, drawing, commands and closing; this file only carries them out. One State, passed as user
 * data to every callback, holds the window, the widgets, the event source and the quit request.
 * RegisterWindowClass must succeed before CreateResidentWindow, and that must run before any
 * callback, since callbacks call through State::window.
 */
#include "tray_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "platform/drives.h"

namespace resident {

// Shared by every callback as user data; quitPosted lets a PostQuit made before the loop starts
// still be honoured.
struct GtkDesktop::State {
  ResidentWindow* window = nullptr;
  GtkWidget* hidden = nullptr;
  GtkStatusIcon* icon = nullptr;
  plat::DeviceEvents events;
  guint eventSource = 0;
  int quitCode = 0;
  bool quitPosted = false;
};

namespace {

// Theme icons standing for the icon resources.
const char* IconName(int icon) {
  switch (icon) {
    case kIconTray: return "drive-removable-media";
    case kIconStart: return "media-playback-start";
    case kIconExit: return "application-exit";
    case kIconHomepage: return "go-home";
    default: return "image-missing";
  }
}

// Maps a SystemColor to a named theme colour; a value not listed keeps the foreground name.
GdkRGBA ColorOf(GtkWidget* widget, SystemColor color) {
  GdkRGBA rgba{0, 0, 0, 1};
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  const char* name = "theme_fg_color";
  switch (color) {
    case SystemColor::Highlight: name = "theme_selected_bg_color"; break;
    case SystemColor::HighlightText: name = "theme_selected_fg_color"; break;
    case SystemColor::Menu: name = "theme_bg_color"; break;
    case SystemColor::MenuText: name = "theme_fg_color"; break;
  }
  gtk_style_context_lookup_color(style, name, &rgba);
  return rgba;
}

// One per menu item, allocated in ShowMenu and shared by its draw and activate handlers; it is
// deleted when the activate handler is disconnected.
struct ItemData {
  GtkDesktop::State* state;
  unsigned id;
};

// ResidentWndProc fills the DrawItem from a rectangle at the allocation's origin, with hover
// (prelight) standing for selected; returning TRUE keeps GTK from drawing the item itself.
gboolean OnDrawItem(GtkWidget* widget, cairo_t* cr, gpointer user) {
  auto* data = static_cast<ItemData*>(user);
  GtkAllocation alloc;
  gtk_widget_get_allocation(widget, &alloc);
  DrawItem item;
  item.itemId = data->id;
  item.selected = (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_PRELIGHT) != 0;
  item.rect = {0, 0, alloc.width, alloc.height};
  data->state->window->ResidentWndProc(kWmDrawItem, data->id, reinterpret_cast<intptr_t>(&item));

  // Everything, the fill included, is clipped to the item's own rectangle:
  // the clip GTK hands over can reach over the menu's other items, and a
  // fill painted into it would cover them.
  cairo_save(cr);
  cairo_rectangle(cr, item.rect.x, item.rect.y, item.rect.width, item.rect.height);
  cairo_clip(cr);
  GdkRGBA fill = ColorOf(widget, item.fill);
  gdk_cairo_set_source_rgba(cr, &fill);
  cairo_paint(cr);
  // Forced to 32 pixels whatever sizes the theme offers; a missing icon just leaves the fill
  // showing.
  GdkPixbuf* pixbuf = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), IconName(item.icon),
                                               32, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
  if (pixbuf) {
    gdk_cairo_set_source_pixbuf(cr, pixbuf, item.iconX, item.iconY);
    cairo_paint(cr);
    g_object_unref(pixbuf);
  }
  GdkRGBA text = ColorOf(widget, item.textColor);
  gdk_cairo_set_source_rgba(cr, &text);
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, item.text.c_str());
  cairo_move_to(cr, item.textX, item.textY);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_restore(cr);
  return TRUE;
}

// The item's id goes out as the command's second argument, as a chosen menu entry.
void OnActivateItem(GtkMenuItem*, gpointer user) {
  auto* data = static_cast<ItemData*>(user);
  data->state->window->ResidentWndProc(kWmCommand, data->id, 0);
}

gboolean DestroyMenuLater(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}

// Destruction waits for an idle callback so the menu and its items outlive the signal emission in
// progress, including the chosen item's activate.
void OnMenuDone(GtkMenuShell* menu, gpointer) { g_idle_add(DestroyMenuLater, menu); }

// A double press of button 1 and a press of button 3 become tray notifications; other presses,
// single left clicks included, are swallowed by returning TRUE.
gboolean OnIconButton(GtkStatusIcon*, GdkEventButton* event, gpointer user) {
  auto* state = static_cast<GtkDesktop::State*>(user);
  if (event->type == GDK_2BUTTON_PRESS && event->button == 1)
    state->window->ResidentWndProc(kWmUser, 0, kWmLButtonDblClk);
  else if (event->type == GDK_BUTTON_PRESS && event->button == 3)
    state->window->ResidentWndProc(kWmUser, 0, kWmRButtonDown);
  return TRUE;
}

// Returning TRUE keeps GTK from destroying the hidden window; closing is left to kWmClose.
gboolean OnDeleteWindow(GtkWidget*, GdkEvent*, gpointer user) {
  static_cast<GtkDesktop::State*>(user)->window->ResidentWndProc(kWmClose, 0, 0);
  return TRUE;
}

// Reads codes until Read gives 0, passing each on as a device change, and stays installed for
// later events.
gboolean OnDeviceEvent(gint, GIOCondition, gpointer user) {
  auto* state = static_cast<GtkDesktop::State*>(user);
  while (unsigned code = state->events.Read())
    state->window->ResidentWndProc(kWmDeviceChange, code, 0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

GtkDesktop::GtkDesktop() : state_(new State) {}

// The descriptor source goes first, so OnDeviceEvent cannot fire once State is deleted.
GtkDesktop::~GtkDesktop() {
  if (state_->eventSource) g_source_remove(state_->eventSource);
  if (state_->icon) g_object_unref(state_->icon);
  if (state_->hidden) gtk_widget_destroy(state_->hidden);
  delete state_;
}

// Only initialises GTK; this fails when no display can be opened.
bool GtkDesktop::RegisterWindowClass() { return gtk_init_check(nullptr, nullptr); }

// The window pointer is stored before any signal is connected, because every handler calls through
// it.
bool GtkDesktop::CreateResidentWindow(ResidentWindow& window) {
  state_->window = &window;
  state_->hidden = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!state_->hidden) return false;
  gtk_widget_set_name(state_->hidden, kWindowClass);
  gtk_window_set_title(GTK_WINDOW(state_->hidden), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(state_->hidden), 240, 120);
  g_signal_connect(state_->hidden, "delete-event", G_CALLBACK(OnDeleteWindow), state_);
  // Device notifications; without them the tray still works.
  if (state_->events.Open())
    state_->eventSource =
        g_unix_fd_add(state_->events.Descriptor(), G_IO_IN, OnDeviceEvent, state_);
  return true;
}

// A second call keeps the existing icon and its tooltip and still reports success.
bool GtkDesktop::AddTrayIcon(int icon, const std::string& tip) {
  if (state_->icon) return true;
  state_->icon = gtk_status_icon_new_from_icon_name(IconName(icon));
  if (!state_->icon) return false;
  gtk_status_icon_set_tooltip_text(state_->icon, tip.c_str());
  g_signal_connect(state_->icon, "button-press-event", G_CALLBACK(OnIconButton), state_);
  gtk_status_icon_set_visible(state_->icon, TRUE);
  return true;
}

void GtkDesktop::RemoveTrayIcon() {
  if (!state_->icon) return;
  gtk_status_icon_set_visible(state_->icon, FALSE);
  g_object_unref(state_->icon);
  state_->icon = nullptr;
}

// A fresh menu each time: '&' becomes GTK's mnemonic '_', as E&xit becomes E_xit; id 0 makes a
// separator, and other items take their size from kWmMeasureItem.
void GtkDesktop::ShowMenu(const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const MenuItem& item : items) {
    GtkWidget* widget;
    if (item.id == 0) {
      widget = gtk_separator_menu_item_new();
    } else {
      std::string label = item.text;
      for (char& c : label)
        if (c == '&') c = '_';
      widget = gtk_menu_item_new_with_mnemonic(label.c_str());
      MeasureItem measure;
      measure.itemId = item.id;
      state_->window->ResidentWndProc(kWmMeasureItem, 0, reinterpret_cast<intptr_t>(&measure));
      gtk_widget_set_size_request(widget, measure.width, measure.height);
      auto* data = new ItemData{state_, item.id};
      g_signal_connect(widget, "draw", G_CALLBACK(OnDrawItem), data);
      g_signal_connect_data(widget, "activate", G_CALLBACK(OnActivateItem), data,
                            [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); },
                            GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(OnMenuDone), nullptr);
  // At the pointer; the button press that asked for the menu is the
  // trigger when there is one.
  if (GdkEvent* trigger = gtk_get_current_event()) {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger);
    gdk_event_free(trigger);
  } else {
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 0, gtk_get_current_event_time());
  }
}

// Quits a running loop at once; before the loop, the flag makes RunMessageLoop skip gtk_main.
void GtkDesktop::PostQuit(int code) {
  state_->quitCode = code;
  state_->quitPosted = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

// Gives the code stored by PostQuit, or 0 when none was posted.
int GtkDesktop::RunMessageLoop() {
  if (!state_->quitPosted) gtk_main();
  return state_->quitCode;
}

}  // namespace resident
