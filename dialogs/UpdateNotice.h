#pragma once

class QWidget;

// Tells the user that version major.minor is published, with a link to the download page.
void showUpdateNotice(int major, int minor, QWidget* parent);
