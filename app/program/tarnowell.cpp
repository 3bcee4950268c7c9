// tarnowell: the program. Its command line is described in the README.
#include <QApplication>
#include <string>
#include <vector>

#include "app/Entry.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  return app::TarnowellMain(params, app::DefaultEntryServices());
}
