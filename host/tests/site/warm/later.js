window.__later = true;
