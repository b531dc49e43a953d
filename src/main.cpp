#include <cstdio>

int main(int argc, char** argv) {
  (void)argc, (void)argv;
  std::fputs("Usage: tranzo [/EDIT] [script.osf] [SHOPDIR=folder | SHOPID=id | SHOPKEY=key]\n"
             "              [STOPAT=name] [CONTINUEFROM=name] [words passed to pages ...]\n",
             stdout);
  return 0;
}
