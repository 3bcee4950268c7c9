// tarnowell: the program. Its command line is described in the README.
#include <string>
#include <vector>

#include "app/start/Application.h"
#include "app/start/Entry.h"

int main(int argc, char** argv) {
  app::TApplication application(argc, argv);
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  return app::TarnowellMain(params, app::DefaultEntryServices());
}
