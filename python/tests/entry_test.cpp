// placeholder
int unused;
