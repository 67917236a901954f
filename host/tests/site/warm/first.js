import("/warm/later.js");
