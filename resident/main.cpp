// NavimbraResident: the tray program's entry.
#include <string>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/process.h"
#include "resident.h"
#include "tray_gtk.h"

int main(int argc, char** argv) {
  plat::WritesFailPastTheFileSizeLimit();
  int mutexError = resident::CreateInstanceMutex();
  // The original received its command line as one text.
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  // The main application and the URL opener are started and never waited for.
  plat::ReapChildrenAutomatically();
  int code;
  {
    resident::GtkDesktop desktop;
    plat::SysfsDrives drives;
    code = resident::ResidentMain(text, mutexError, desktop, drives);
  }
  resident::CloseInstanceMutex();
  return code;
}
