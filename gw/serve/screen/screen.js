'use strict';
function start() {}
