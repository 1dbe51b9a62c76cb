// Keeps the UI library non-empty while its folders fill up.
int quillonUiLinked = 1;
