#!/bin/sh
# Run by the upgrader after it installed this signed demo update.
echo "$(date "+%F %T") the signed demo update ran" >>"$(dirname "$0")/NomiDemoUpdated.log"
