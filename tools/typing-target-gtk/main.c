/* varnok-typing-target-gtk --out FILE
 *
 * A GTK 3 window with one text entry that takes the keyboard focus. Each
 * Enter submits the entry: its text and a line end are appended to what FILE
 * holds (the file is replaced atomically, so a reader never sees half a
 * line) and the entry is emptied. Once the entry has the focus (or after five
 * seconds without it) the program prints its X window id in decimal on a
 * line of its own.
 */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static const char* out_path;
static GString* submitted;
static gboolean announced;
static int waited_ms;

static void submit(GtkEntry* entry, gpointer data) {
  (void)data;
  g_string_append(submitted, gtk_entry_get_text(entry));
  g_string_append_c(submitted, '\n');
  GError* error = NULL;
  if (!g_file_set_contents(out_path, submitted->str, (gssize)submitted->len, &error)) {
    fprintf(stderr, "varnok-typing-target-gtk: %s\n", error->message);
    g_error_free(error);
  }
  gtk_entry_set_text(entry, "");
}

static gboolean announce(gpointer data) {
  GtkWidget* window = data;
  waited_ms += 20;
  const gboolean focused = gtk_window_has_toplevel_focus(GTK_WINDOW(window));
  if (announced || (!focused && waited_ms < 5000)) return G_SOURCE_CONTINUE;
  announced = TRUE;
  printf("%lu\n", (unsigned long)gdk_x11_window_get_xid(gtk_widget_get_window(window)));
  fflush(stdout);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--out") == 0 && i + 1 < argc) out_path = argv[++i];
  }
  if (out_path == NULL) {
    fprintf(stderr, "usage: varnok-typing-target-gtk --out FILE\n");
    return 2;
  }
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  submitted = g_string_new("");
  if (!g_file_set_contents(out_path, "", 0, NULL)) {
    fprintf(stderr, "varnok-typing-target-gtk: cannot write %s\n", out_path);
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "varnok typing target (GTK)");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 60);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(entry, "activate", G_CALLBACK(submit), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(entry);
  g_timeout_add(20, announce, window);
  gtk_main();
  return 0;
}
