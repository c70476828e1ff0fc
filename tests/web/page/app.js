document.title = "test script";
