// Placeholder until the table generator lands: an empty table.
#include <fstream>
int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    std::ofstream out(argv[2]);
    out << "#include \"cartridge/cartridge_database.h\"\n"
           "namespace CartridgeDatabase {\n"
           "const CartridgeRecord *rows() { return nullptr; }\n"
           "std::size_t rowCount() { return 0; }\n"
           "}\n";
    return out ? 0 : 1;
}
