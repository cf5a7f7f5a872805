-- Demo café rows for the local database: the café's identity and center,
-- the terminal server, the member classes and the members online at the
-- simulated terminal server's terminals. Safe to load again.
DELETE FROM systemconfig WHERE keyString IN ('currNetBar','ICServerIPAddress','ICServerPort','ICGetTimeIPAddress','ICGetTimePort','serverIP','AuditProxyAddr','ICControlVerID','standbyHost','queryHost');
INSERT INTO systemconfig (keyId, keyString, keyValue1, keyValue2, keyValue3) VALUES
 (9001,'currNetBar',12345,1,'3A7F1C9E5B2D8046'),
 (9002,'ICServerIPAddress',0,0,'127.0.0.1'),
 (9003,'ICServerPort',0,0,'8080/netbar'),
 (9004,'ICGetTimeIPAddress',0,0,'127.0.0.1'),
 (9005,'ICGetTimePort',0,0,'8080/netbar'),
 (9006,'serverIP',0,0,'127.0.0.1'),
 (9007,'AuditProxyAddr',0,0,'127.0.0.1'),
 (9008,'ICControlVerID',0,0,'1');
-- The rows a café's database holds besides: no standby center (the login
-- answer names none), the terminals' unlock and setup password digests
-- (upper-case MD5 of the demo's maintenance password 8888), the boss
-- password digest (that of the demo's boss password "boss", as the
-- installation default), no card-opener version, no real-name server and
-- the unlock option of suspended terminals off.
DELETE FROM systemconfig WHERE keyId BETWEEN 9009 AND 9020;
DELETE FROM systemconfig WHERE keyString IN ('clientPassword','BossPwd','SETUP_PASSWORD','CardOpenerVerID','RzxPluginAddr','SuspendUnlock');
INSERT INTO systemconfig (keyId, keyType, keyName, keyString, keyValue1, keyValue2, keyValue3) VALUES
 (9009,NULL,'standbyHost','standbyHost',0,0,''),
 (9010,NULL,NULL,'clientPassword',0,0,'CF79AE6ADDBA60AD018347359BD144D2'),
 (9011,'xxxx',NULL,'BossPwd',0,0,'337A38F4E034859A20BDB22C7DCF794A'),
 (9012,NULL,NULL,'SETUP_PASSWORD',0,0,'CF79AE6ADDBA60AD018347359BD144D2'),
 (9013,NULL,NULL,'CardOpenerVerID',0,0,'0'),
 (9014,NULL,NULL,'RzxPluginAddr',0,0,''),
 (9015,NULL,NULL,'SuspendUnlock',0,0,NULL);
REPLACE INTO netbarinfo (netbarId, netBarCaption, netBarName) VALUES (12345,'星河网咖','星河网咖');
REPLACE INTO memberclass (classId, className, costExpense, deposit, isMember) VALUES (1,'会员',1000,2000,1),(2,'临时卡',0,500,0);
REPLACE INTO pcclass (id, name) VALUES (1,'普通区'),(2,'VIP区'),(3,'包间');
-- The demo's two desks: the first (前台) and the second of scripts/run desk2.
REPLACE INTO cashregister (ID, Name, ComputerIP, dutyID) VALUES (3,'前台','127.0.0.1',0),(4,'二号收银台','127.0.0.1',0);
DELETE FROM activemember WHERE memberId BETWEEN 10000 AND 10099;
INSERT INTO activemember (memberId, netId, name, sex, classId, netBarId, lastNetBarId, payType, pcClass, termId, lastRemainAmount, advancePayment, amount, checkinTime, updateTime, activationTime, status, isActive) VALUES
 (10002,'NET0000003','张伟',0,1,12345,12345,0,1,'T0003',5020,0,100,NOW() - INTERVAL 36 MINUTE,NOW(),NOW() - INTERVAL 36 MINUTE,1,1),
 (10005,'NET0000006','刘洋',0,1,12345,12345,0,1,'T0006',5050,0,100,NOW() - INTERVAL 45 MINUTE,NOW(),NOW() - INTERVAL 45 MINUTE,1,1),
 (10008,'NET0000009','杨磊',0,1,12345,12345,0,1,'T0009',5080,0,100,NOW() - INTERVAL 54 MINUTE,NOW(),NOW() - INTERVAL 54 MINUTE,1,1),
 (10011,'NET0000012','黄强',0,1,12345,12345,0,1,'T0012',5110,0,100,NOW() - INTERVAL 63 MINUTE,NOW(),NOW() - INTERVAL 63 MINUTE,1,1),
 (10014,'NET0000015','周杰',0,1,12345,12345,0,2,'T0015',5140,0,100,NOW() - INTERVAL 72 MINUTE,NOW(),NOW() - INTERVAL 72 MINUTE,1,1),
 (10017,'NET0000018','徐亮',0,1,12345,12345,0,2,'T0018',5170,0,100,NOW() - INTERVAL 81 MINUTE,NOW(),NOW() - INTERVAL 81 MINUTE,1,1),
 (10020,'NET0000021','马超',0,1,12345,12345,0,2,'T0021',5200,0,100,NOW() - INTERVAL 90 MINUTE,NOW(),NOW() - INTERVAL 90 MINUTE,1,1),
 (10023,'NET0000024','王鹏',0,1,12345,12345,0,2,'T0024',5230,0,100,NOW() - INTERVAL 99 MINUTE,NOW(),NOW() - INTERVAL 99 MINUTE,1,1),
 (10026,'NET0000027','李明',0,1,12345,12345,0,2,'T0027',5260,0,100,NOW() - INTERVAL 108 MINUTE,NOW(),NOW() - INTERVAL 108 MINUTE,1,1),
 (10029,'NET0000030','陈刚',0,1,12345,12345,0,3,'T0030',5290,0,100,NOW() - INTERVAL 117 MINUTE,NOW(),NOW() - INTERVAL 117 MINUTE,1,1),
 (10032,'NET0000033','赵军',0,1,12345,12345,0,3,'T0033',5320,0,100,NOW() - INTERVAL 126 MINUTE,NOW(),NOW() - INTERVAL 126 MINUTE,1,1),
 (10035,'NET0000036','吴斌',0,1,12345,12345,0,3,'T0036',5350,0,100,NOW() - INTERVAL 135 MINUTE,NOW(),NOW() - INTERVAL 135 MINUTE,1,1),
 (10038,'NET0000039','孙浩',0,1,12345,12345,0,3,'T0039',5380,0,100,NOW() - INTERVAL 144 MINUTE,NOW(),NOW() - INTERVAL 144 MINUTE,1,1);
-- Their member rows (the online-member list takes the user class from here),
-- as a look-up writes them: name and membername both the person's name, as
-- the center keeps it.
REPLACE INTO member (memberId, netBarId, accountNetBarId, serialNum, name, membername, sex, idType, classId, cardId, isMember, available) VALUES
 (10002,12345,12345,'NET0000003','张伟','张伟',0,12,1,20002,1,1),
 (10005,12345,12345,'NET0000006','刘洋','刘洋',0,12,1,20005,1,1),
 (10008,12345,12345,'NET0000009','杨磊','杨磊',0,12,1,20008,1,1),
 (10011,12345,12345,'NET0000012','黄强','黄强',0,12,1,20011,1,1),
 (10014,12345,12345,'NET0000015','周杰','周杰',0,12,1,20014,1,1),
 (10017,12345,12345,'NET0000018','徐亮','徐亮',0,12,1,20017,1,1),
 (10020,12345,12345,'NET0000021','马超','马超',0,12,1,20020,1,1),
 (10023,12345,12345,'NET0000024','王鹏','王鹏',0,12,1,20023,1,1),
 (10026,12345,12345,'NET0000027','李明','李明',0,12,1,20026,1,1),
 (10029,12345,12345,'NET0000030','陈刚','陈刚',0,12,1,20029,1,1),
 (10032,12345,12345,'NET0000033','赵军','赵军',0,12,1,20032,1,1),
 (10035,12345,12345,'NET0000036','吴斌','吴斌',0,12,1,20035,1,1),
 (10038,12345,12345,'NET0000039','孙浩','孙浩',0,12,1,20038,1,1);
-- The account maintenance dialogs: a third member class to upgrade to, the
-- kinds of identity documents, and member rows for the local member search
-- (the fast lane's "?" and the consumption query search rows changed after
-- 2011 by the end of the account): the center's members with passwords, a
-- closed account (found only without the availability filter) and a row
-- from before 2011 (never found).
REPLACE INTO memberclass (classId, className, costExpense, deposit, isMember) VALUES (3,'VIP会员',0,0,1);
REPLACE INTO idtype (id, name) VALUES (11,'一代证'),(12,'二代证'),(90,'护照'),(99,'其他证件');
UPDATE member SET operationDateTime = NOW() - INTERVAL 1 DAY WHERE memberId BETWEEN 10000 AND 10099 AND operationDateTime IS NULL;
REPLACE INTO member (memberId, netBarId, accountNetBarId, serialNum, name, membername, sex, idType, idNumber, classId, cardId, isMember, available, operationDateTime) VALUES
 (1101,12345,12345,'M001100001','张三','张三',0,12,'11010519491231002X',1,2101,1,0,NOW() - INTERVAL 3 DAY),
 (1102,12345,12345,'M001100002','李娜','李娜',1,12,'440306198503151234',1,2102,1,0,NOW() - INTERVAL 2 DAY),
 (1103,12345,12345,'M001100003','王芳','王芳',1,90,'E12345678',2,2103,0,1,NOW() - INTERVAL 1 DAY),
 (1190,12345,12345,'M001100090','销户','销户',0,12,'',1,2190,1,2,NOW() - INTERVAL 5 DAY),
 (1191,12345,12345,'M001100091','旧行','旧行',0,12,'',1,2191,1,1,'2010-06-01 10:00:00');
-- The private rooms: the terminals of the room areas (包间 3, where members
-- sit without an owner, and 包间二 4, free to open for a member).
REPLACE INTO pcclass (id, name) VALUES (4,'包间二');
DELETE FROM sm_terminfo WHERE pcClass IN (3, 4);
INSERT INTO sm_terminfo (termId, pcClass, ip) VALUES
 ('T0029',3,'192.168.1.29'),
 ('T0030',3,'192.168.1.30'),
 ('T0031',3,'192.168.1.31'),
 ('T0032',3,'192.168.1.32'),
 ('T0033',3,'192.168.1.33'),
 ('T0034',3,'192.168.1.34'),
 ('T0035',3,'192.168.1.35'),
 ('T0036',3,'192.168.1.36'),
 ('T0037',3,'192.168.1.37'),
 ('T0038',3,'192.168.1.38'),
 ('T0039',3,'192.168.1.39'),
 ('T0040',3,'192.168.1.40'),
 ('R0401',4,'192.168.1.41'),
 ('R0402',4,'192.168.1.42'),
 ('R0403',4,'192.168.1.43');
-- The goods of store 1, as the simulated center knows them (the bar code is
-- the center's commodity code).
REPLACE INTO commoditygroup (groupId, groupName, parentGroupId) VALUES ('G1','饮料',''),('G2','零食','');
REPLACE INTO commodityunit (unitCode, unitName) VALUES ('01','瓶'),('02','包');
REPLACE INTO commodity (commodityCode, commodityName, groupId, barCode, retailUnit, unitMultiple) VALUES
 ('COLA','可乐','G1','COLA','01',1),
 ('CHIPS','薯片','G2','CHIPS','02',1);
REPLACE INTO retailprice (commodityCode, price, point) VALUES ('COLA',250,0),('CHIPS',500,50);
REPLACE INTO storetotal (storeId, commodityCode, remainQuantity, netBarId) VALUES (1,'COLA',48,12345),(1,'CHIPS',5,12345);

-- The stores this cash register may sell from (收银台设置 → 进 销 存).
REPLACE INTO netbarstore (storeId, storeName) VALUES (1,'吧台仓库'), (2,'二楼仓库');

-- The never-used accounts query: accounts of the temporary class opened in
-- the last day, one per rule: never used (listed), refunded after opening,
-- consumed after opening, online now.
REPLACE INTO member (memberId, netBarId, accountNetBarId, serialNum, name, membername, idType, idNumber, classId, cardId, isMember, available, operationDateTime) VALUES
 (1301,12345,12345,'T001300001','未用甲','未用甲',12,'110101199501011111',2,2301,0,1,NOW() - INTERVAL 5 HOUR),
 (1302,12345,12345,'T001300002','已退乙','已退乙',12,'110101199501012222',2,2302,0,2,NOW() - INTERVAL 6 HOUR),
 (1303,12345,12345,'T001300003','已用丙','已用丙',12,'110101199501013333',2,2303,0,1,NOW() - INTERVAL 7 HOUR),
 (1304,12345,12345,'T001300004','在线丁','在线丁',12,'110101199501014444',2,2304,0,1,NOW() - INTERVAL 8 HOUR);
DELETE FROM cardopen WHERE memberId BETWEEN 1301 AND 1304;
-- Openings at the center: they carry its refNo and the request's serial
-- number (a local registration's carries neither).
INSERT INTO cardopen (operationDateTime, netBarId, refNo, serialNo, memberId, cardId, deposit, operator, CashRegisterID, classId) VALUES
 (NOW() - INTERVAL 5 HOUR,12345,80131,31,1301,2301,500,'demo',3,2),
 (NOW() - INTERVAL 6 HOUR,12345,80132,32,1302,2302,500,'demo',3,2),
 (NOW() - INTERVAL 7 HOUR,12345,80133,33,1303,2303,500,'demo',3,2),
 (NOW() - INTERVAL 8 HOUR,12345,80134,34,1304,2304,500,'demo',3,2);
-- The temporary user and the member of the check-out tour, online at the
-- terminal server's CK-01 and CK-02.
DELETE FROM activemember WHERE memberId IN (25001, 25002);
INSERT INTO activemember (memberId, netId, name, sex, classId, netBarId, lastNetBarId, payType, pcClass, termId, lastRemainAmount, advancePayment, amount, checkinTime, updateTime, activationTime, status, isActive) VALUES
 (25001,'T025000001','临时甲',0,2,12345,12345,0,1,'CK-01',1230,0,100,NOW() - INTERVAL 40 MINUTE,NOW(),NOW() - INTERVAL 40 MINUTE,1,1),
 (25002,'T025000002','结账乙',1,1,12345,12345,0,1,'CK-02',4000,0,100,NOW() - INTERVAL 25 MINUTE,NOW(),NOW() - INTERVAL 25 MINUTE,1,1);
REPLACE INTO member (memberId, netBarId, accountNetBarId, serialNum, name, membername, sex, idType, classId, cardId, isMember, available) VALUES
 (25001,12345,12345,'T025000001','临时甲','临时甲',0,12,2,25001,0,1),
 (25002,12345,12345,'T025000002','结账乙','结账乙',1,12,1,25002,1,1);
DELETE FROM returned WHERE memberId BETWEEN 1301 AND 1304;
INSERT INTO returned (returnDate, netBarId, memberId, returnAmount, deposit, operator, CashRegisterID, classId) VALUES
 (NOW() - INTERVAL 4 HOUR,12345,1302,0,500,'demo',3,2);
DELETE FROM consume WHERE memberId BETWEEN 1301 AND 1304;
INSERT INTO consume (netBarId, memberId, serialNum, termId, classId, checkinTime, checkoutTime, consumeAmount) VALUES
 (12345,1303,'T001300003','T0003',2,NOW() - INTERVAL 6 HOUR,NOW() - INTERVAL 5 HOUR,300);
DELETE FROM activemember WHERE memberId BETWEEN 1301 AND 1304;
INSERT INTO activemember (memberId, netId, name, classId, netBarId, refNo, termId, checkinTime, updateTime, status, isActive) VALUES
 (1304,'T001300004','在线丁',2,12345,88,'T0004',NOW() - INTERVAL 1 HOUR,NOW(),1,1);

-- The client PCs' options (系统设置 → 客户端设置) and a few free-form
-- settings for the other-settings dialog (Ctrl+F1 in 门店建设设置).
DELETE FROM systemconfig WHERE keyId BETWEEN 9101 AND 9130;
DELETE FROM systemconfig WHERE keyString IN ('ClientLoginStyle','ShutDownFlag','clientDelayMinutes','SelfChangeComputer','ShowUseTime','AllowSuspend','AutoCheckIn','NoEnoughTime','AllowBundleTime','BundleTimeEndOperation','MaxKeepTime','ClientVolume','BTLimitTime','DemoReceiptTitle','DemoWelcomeText','DemoIdleMinutes');
INSERT INTO systemconfig (keyId, keyType, keyName, keyString, keyValue1, keyValue2, keyValue3, description) VALUES
 (9101,NULL,'ClientLoginStyle','ClientLoginStyle',1,0,NULL,NULL),
 (9102,NULL,'ShutDownFlag','ShutDownFlag',0,0,NULL,NULL),
 (9103,NULL,'clientDelayMinutes','clientDelayMinutes',5,0,NULL,NULL),
 (9104,NULL,'SelfChangeComputer','SelfChangeComputer',1,1,NULL,NULL),
 (9105,NULL,'ShowUseTime','ShowUseTime',1,0,NULL,NULL),
 (9106,NULL,'AllowSuspend','AllowSuspend',1,0,NULL,NULL),
 (9107,NULL,'AutoCheckIn','AutoCheckIn',0,0,NULL,NULL),
 (9108,NULL,'NoEnoughTime','NoEnoughTime',10,0,NULL,NULL),
 (9109,NULL,'AllowBundleTime','AllowBundleTime',1,0,NULL,NULL),
 (9110,NULL,'BundleTimeEndOperation','BundleTimeEndOperation',0,2,NULL,NULL),
 (9111,NULL,'MaxKeepTime','MaxKeepTime',15,30,NULL,NULL),
 (9112,NULL,'ClientVolume','ClientVolume',60,0,NULL,NULL),
 (9113,NULL,'BTLimitTime','BTLimitTime',30,0,NULL,NULL),
 (9121,'others','小票标题','DemoReceiptTitle',0,0,'星河网咖欢迎您','演示：收银小票的标题'),
 (9122,'others','欢迎词','DemoWelcomeText',1,0,'欢迎光临','演示：客户端登录页的欢迎词(数值1为1时显示)'),
 (9123,'others','空闲提醒(分钟)','DemoIdleMinutes',20,5,NULL,'演示：空闲提醒的分钟数与重复次数');
-- More goods of store 1 for the goods window, as the simulated center knows
-- them: bar codes ending in the center's code, store and retail units,
-- contract prices per store unit, retail prices, points and stock.
REPLACE INTO commoditygroup (groupId, groupName, parentGroupId) VALUES ('G3','速食','');
REPLACE INTO commodityunit (unitCode, unitName) VALUES ('03','箱'),('04','盒');
REPLACE INTO commodity (commodityCode, commodityName, groupId, barCode, storeUnit, retailUnit, unitMultiple, contractPrice) VALUES
 ('JUICE','橙汁','G1','6901234JUICE','03','01',24,4800),
 ('GUM','口香糖','G2','6905678GUM','04','04',1,90),
 ('NOODLE','方便面','G3','6909012NOODLE','03','02',12,3600);
REPLACE INTO retailprice (commodityCode, price, point) VALUES ('JUICE',300,0),('GUM',145,0),('NOODLE',450,30);
REPLACE INTO storetotal (storeId, commodityCode, remainQuantity, netBarId) VALUES
 (1,'JUICE',24,12345),(1,'GUM',60,12345),(1,'NOODLE',30,12345);
-- A commodity of the catalogue that store 1 has never stocked (no store
-- row): the stock-in page finds it with stock 0 and makes its row.
REPLACE INTO commodity (commodityCode, commodityName, groupId, barCode, storeUnit, retailUnit, unitMultiple, contractPrice) VALUES
 ('TEA','冰红茶','G1','6907777TEA','03','01',1,280);
REPLACE INTO retailprice (commodityCode, price, point) VALUES ('TEA',350,0);

-- A prepaid top-up card that members take for points: exchanged, it credits
-- the account from a class-99 card of NomiConfig/cards.txt.
REPLACE INTO commodity (commodityCode, commodityName, groupId, barCode, retailUnit, unitMultiple) VALUES
 ('CZK50','充值卡50元','G2','CZK50','02',1);
REPLACE INTO retailprice (commodityCode, price, point) VALUES ('CZK50',5000,100);
REPLACE INTO storetotal (storeId, commodityCode, remainQuantity, netBarId) VALUES (1,'CZK50',20,12345);
-- The registration dialog: a temporary class with a deposit and a card cost.
REPLACE INTO memberclass (classId, className, costExpense, deposit, isMember) VALUES (4,'押金临时卡',200,1000,0);
