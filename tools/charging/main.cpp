// varnok-charging: a stand-in for the counter's charging program, in GTK 3
// (another toolkit than Varnok's), to try automatic deduction with. An
// amount field and five charge buttons in nested boxes; every press of a
// charge button is written as a line "charged <button> <amount>" to
// standard output (and to --log FILE).
//
//   varnok-charging [--log FILE] [--at X,Y]
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

GtkWidget* g_amount = nullptr;
GtkWidget* g_last = nullptr;
FILE* g_logFile = nullptr;

void OnCharge(GtkButton* button, gpointer) {
  const char* name = gtk_button_get_label(button);
  const char* amount = gtk_entry_get_text(GTK_ENTRY(g_amount));
  std::printf("charged %s %s\n", name, amount);
  std::fflush(stdout);
  if (g_logFile) {
    std::fprintf(g_logFile, "charged %s %s\n", name, amount);
    std::fflush(g_logFile);
  }
  const std::string shown = std::string("最近收费：") + name + " " + amount;
  gtk_label_set_text(GTK_LABEL(g_last), shown.c_str());
}

GtkWidget* ChargeButton(const char* label) {
  GtkWidget* b = gtk_button_new_with_label(label);
  g_signal_connect(b, "clicked", G_CALLBACK(OnCharge), nullptr);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  int x = 0, y = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--log") && i + 1 < argc) {
      g_logFile = std::fopen(argv[++i], "a");
    } else if (!std::strcmp(argv[i], "--at") && i + 1 < argc) {
      std::sscanf(argv[++i], "%d,%d", &x, &y);
    } else if (!std::strcmp(argv[i], "--help")) {
      std::puts("usage: varnok-charging [--log FILE] [--at X,Y]");
      return 0;
    } else {
      std::fprintf(stderr, "varnok-charging: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  gtk_init(&argc, &argv);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "收费程序");
  gtk_window_move(GTK_WINDOW(win), x, y);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(outer), 10);
  gtk_container_add(GTK_CONTAINER(win), outer);

  // The amount with the main charge button beside it.
  GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(top), gtk_label_new("金额："), FALSE, FALSE, 0);
  g_amount = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(g_amount), 10);
  gtk_box_pack_start(GTK_BOX(top), g_amount, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(top), ChargeButton("收费"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(outer), top, FALSE, FALSE, 0);

  // Other charges: a row of their own and a framed group.
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), ChargeButton("押金"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), ChargeButton("补卡费"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(outer), row, FALSE, FALSE, 0);

  GtkWidget* frame = gtk_frame_new("杂费");
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 6);
  gtk_grid_attach(GTK_GRID(grid), ChargeButton("水电费"), 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), ChargeButton("打印费"), 1, 0, 1, 1);
  gtk_container_add(GTK_CONTAINER(frame), grid);
  gtk_box_pack_start(GTK_BOX(outer), frame, FALSE, FALSE, 0);

  g_last = gtk_label_new("最近收费：");
  gtk_box_pack_start(GTK_BOX(outer), g_last, FALSE, FALSE, 0);

  gtk_widget_show_all(win);
  gtk_main();
  if (g_logFile) std::fclose(g_logFile);
  return 0;
}
