<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
    <context>
        <name>MainWindow</name>
        <message>
            <source>genrandom</source>
            <translation>genrandom</translation>
        </message>
        <message>
            <source>需要生成随机数的字节数</source>
            <translation>Number of random bytes to generate</translation>
        </message>
        <message>
            <source>Byte Count:</source>
            <translation>Byte Count:</translation>
        </message>
        <message>
            <source>生成对称加密随机密钥，即产生任意字节的随机数密钥并保存到指定的文件</source>
            <translation>Generate a random symmetric key of any number of bytes and save it to the chosen file</translation>
        </message>
        <message>
            <source>genrandom and save</source>
            <translation>genrandom and save</translation>
        </message>
        <message>
            <source>以24字节的长度生成对称加密随机密钥(IV)，并保存到指定的文件</source>
            <translation>Generate a 24-byte random IV and save it to the chosen file</translation>
        </message>
        <message>
            <source>geniv and save</source>
            <translation>geniv and save</translation>
        </message>
        <message>
            <source>genrsakey</source>
            <translation>genrsakey</translation>
        </message>
        <message>
            <source>密钥指数值</source>
            <translation>Public exponent of the key</translation>
        </message>
        <message>
            <source>Key Exponent value:</source>
            <translation>Key Exponent value:</translation>
        </message>
        <message>
            <source>生成非对称RSA2048加密密钥, 以pem密钥格式保存到指定的文件</source>
            <translation>Generate an RSA-2048 key pair and save it in PEM format to the chosen file</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>genimgkpriv</source>
            <translation>genimgkpriv</translation>
        </message>
        <message>
            <source>镜像私钥文件路径</source>
            <translation>Path of the image private key file</translation>
        </message>
        <message>
            <source>Image pri key file:</source>
            <translation>Image pri key file:</translation>
        </message>
        <message>
            <source>浏览</source>
            <translation>Browse</translation>
        </message>
        <message>
            <source>Browse</source>
            <translation>Browse</translation>
        </message>
        <message>
            <source>根据指定镜像密钥文件生成对应的私钥数据数组并保存到指定文件</source>
            <translation>Generate the private key data array of the chosen image key file and save it to the chosen file</translation>
        </message>
        <message>
            <source>Generate</source>
            <translation>Generate</translation>
        </message>
        <message>
            <source>genaeskey</source>
            <translation>genaeskey</translation>
        </message>
        <message>
            <source>密钥长度</source>
            <translation>Key length</translation>
        </message>
        <message>
            <source>Key Byte Count:</source>
            <translation>Key Byte Count:</translation>
        </message>
        <message>
            <source>生成对称加密随机密钥，即产生指定字节的随机数密钥并保存到指定的文件</source>
            <translation>Generate a random symmetric key of the chosen length and save it to the chosen file</translation>
        </message>
        <message>
            <source>gencert</source>
            <translation>gencert</translation>
        </message>
        <message>
            <source>根密钥文件</source>
            <translation>Root key file</translation>
        </message>
        <message>
            <source>Root pri key file:</source>
            <translation>Root pri key file:</translation>
        </message>
        <message>
            <source>cid值(0-4)</source>
            <translation>cid value (0-4)</translation>
        </message>
        <message>
            <source>cid value:</source>
            <translation>cid value:</translation>
        </message>
        <message>
            <source>镜像密钥文件</source>
            <translation>Image key file</translation>
        </message>
        <message>
            <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;根据指定根密钥文件和镜像密钥文件生成对应的ImageKeyCert结构体内容并保存到指定文件&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
            <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Generate the ImageKeyCert structure from the chosen root key file and image key file and save it to the chosen file&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
        </message>
        <message>
            <source>Save cert file</source>
            <translation>Save cert file</translation>
        </message>
        <message>
            <source>genburnimage</source>
            <translation>genburnimage</translation>
        </message>
        <message>
            <source>分页大小</source>
            <translation>Page size</translation>
        </message>
        <message>
            <source>pagesize:</source>
            <translation>pagesize:</translation>
        </message>
        <message>
            <source>2048</source>
            <translation>2048</translation>
        </message>
        <message>
            <source>输入镜像文件</source>
            <translation>Input image file</translation>
        </message>
        <message>
            <source>Input image file:</source>
            <translation>Input image file:</translation>
        </message>
        <message>
            <source>存储设备的最小擦除大小</source>
            <translation>Smallest erase size of the storage device</translation>
        </message>
        <message>
            <source>flash_erase_gran:</source>
            <translation>flash_erase_gran:</translation>
        </message>
        <message>
            <source>SPI NAND 使能</source>
            <translation>SPI NAND enable</translation>
        </message>
        <message>
            <source>Is SPI Nand</source>
            <translation>Is SPI Nand</translation>
        </message>
        <message>
            <source>pagespblock:</source>
            <translation>pagespblock:</translation>
        </message>
        <message>
            <source>64</source>
            <translation>64</translation>
        </message>
        <message>
            <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;在镜像文件前面添加头信息, 使其成为可烧录到存储设备起始地址并供bootrom加载的烧录文件&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
            <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Put a header in front of the image file, making a burn file to write at the start of the storage device for the boot ROM to load&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
        </message>
        <message>
            <source>Save output</source>
            <translation>Save output</translation>
        </message>
        <message>
            <source>encimage</source>
            <translation>encimage</translation>
        </message>
        <message>
            <source>16或32字节的随机数</source>
            <translation>A random number of 16 or 32 bytes</translation>
        </message>
        <message>
            <source>Enc key file:</source>
            <translation>Enc key file:</translation>
        </message>
        <message>
            <source>要加密的镜像文件路径</source>
            <translation>Path of the image file to encrypt</translation>
        </message>
        <message>
            <source>File to enc:</source>
            <translation>File to enc:</translation>
        </message>
        <message>
            <source>IV长度应大于或等于24字节</source>
            <translation>The IV must be at least 24 bytes long</translation>
        </message>
        <message>
            <source>IV file:</source>
            <translation>IV file:</translation>
        </message>
        <message>
            <source>(可选)如果镜像文件之前被签名过则必须指定镜像密钥文件</source>
            <translation>(Optional) Required when the image file has been signed before</translation>
        </message>
        <message>
            <source>Image key file:</source>
            <translation>Image key file:</translation>
        </message>
        <message>
            <source>加密指定镜像文件或已签名过的镜像文件, 输出到指定文件名</source>
            <translation>Encrypt the chosen image file (signed or not) and write it to the chosen file name</translation>
        </message>
        <message>
            <source>signimage</source>
            <translation>signimage</translation>
        </message>
        <message>
            <source>要签名的镜像文件路径</source>
            <translation>Path of the image file to sign</translation>
        </message>
        <message>
            <source>File to sign:</source>
            <translation>File to sign:</translation>
        </message>
        <message>
            <source>签名指定的镜像文件或已加密过的镜像文件, 输出到指定文件名</source>
            <translation>Sign the chosen image file (encrypted or not) and write it to the chosen file name</translation>
        </message>
        <message>
            <source>证书文件路径</source>
            <translation>Path of the certificate file</translation>
        </message>
        <message>
            <source>cert file:</source>
            <translation>cert file:</translation>
        </message>
        <message>
            <source>(可选)如果镜像文件之前被加密过则必须指定加密密钥</source>
            <translation>(Optional) Required when the image file has been encrypted before</translation>
        </message>
        <message>
            <source>genrotkpub</source>
            <translation>genrotkpub</translation>
        </message>
        <message>
            <source>输出密钥哈希数据文件路径</source>
            <translation>Path of the output key hash file</translation>
        </message>
        <message>
            <source>Output key hash path:</source>
            <translation>Output key hash path:</translation>
        </message>
        <message>
            <source>输入根密钥文件路径</source>
            <translation>Path of the input root key file</translation>
        </message>
        <message>
            <source>根据指定的根密钥文件生成对应的公钥文件以及公钥的哈希数据文件</source>
            <translation>Generate the public key file and its hash file from the chosen root key file</translation>
        </message>
        <message>
            <source>输出公钥密钥文件路径</source>
            <translation>Path of the output public key file</translation>
        </message>
        <message>
            <source>Output pub key path:</source>
            <translation>Output pub key path:</translation>
        </message>
        <message>
            <source>选择保存</source>
            <translation>Choose where to save</translation>
        </message>
        <message>
            <source>Select</source>
            <translation>Select</translation>
        </message>
        <message>
            <source>像 BootROM 一样检查镜像或烧录镜像; 可将文件拖放到此页进行检查</source>
            <translation>Check an image or burn image as the boot ROM would; drop a file onto this page to check it</translation>
        </message>
        <message>
            <source>校验</source>
            <translation>verify</translation>
        </message>
        <message>
            <source>要检查的镜像文件或烧录镜像文件</source>
            <translation>The image or burn image to check</translation>
        </message>
        <message>
            <source>镜像文件:</source>
            <translation>Image file:</translation>
        </message>
        <message>
            <source>烧录在熔丝中的公钥哈希文件 (32 字节); 留空则不检查公钥哈希</source>
            <translation>The key hash burnt into the fuses (32 bytes); leave empty to skip the key hash check</translation>
        </message>
        <message>
            <source>公钥哈希文件:</source>
            <translation>Key hash file:</translation>
        </message>
        <message>
            <source>执行 BootROM 启动前的全部检查, 在报告窗口中显示结果</source>
            <translation>Run every check the boot ROM makes before it boots, and show the result in the report window</translation>
        </message>
        <message>
            <source>检查镜像</source>
            <translation>Check image</translation>
        </message>
        <message>
            <source>加密镜像的 AES 密钥文件 (16 或 32 字节); 未加密的镜像可留空</source>
            <translation>The AES key of an encrypted image (16 or 32 bytes); leave empty for an image that is not encrypted</translation>
        </message>
        <message>
            <source>AES 密钥文件:</source>
            <translation>AES key file:</translation>
        </message>
        <message>
            <source>preheader</source>
            <translation>preheader</translation>
        </message>
        <message>
            <source>选择镜像文件</source>
            <translation>Image file</translation>
        </message>
        <message>
            <source>浏览...</source>
            <translation>Browse...</translation>
        </message>
        <message>
            <source>主信息头配置区</source>
            <translation>Main header</translation>
        </message>
        <message>
            <source>QSPI 使能</source>
            <translation>QSPI enable</translation>
        </message>
        <message>
            <source>加载镜像时校验 CRC</source>
            <translation>Check CRC when loading the image</translation>
        </message>
        <message>
            <source>存储外设类型:</source>
            <translation>Storage type:</translation>
        </message>
        <message>
            <source>load_address:</source>
            <translation>load_address:</translation>
        </message>
        <message>
            <source>保存输出文件</source>
            <translation>Save output file</translation>
        </message>
        <message>
            <source>SPI 信息</source>
            <translation>SPI</translation>
        </message>
        <message>
            <source>spi_clk_freq:</source>
            <translation>spi_clk_freq:</translation>
        </message>
        <message>
            <source>spi_egran_cmd:</source>
            <translation>spi_egran_cmd:</translation>
        </message>
        <message>
            <source>spi_sample_delay:</source>
            <translation>spi_sample_delay:</translation>
        </message>
        <message>
            <source>该项输入的值必须在1-7之间</source>
            <translation>The value must be between 1 and 7</translation>
        </message>
        <message>
            <source>SPI Config</source>
            <translation>SPI Config</translation>
        </message>
        <message>
            <source>QSPI 信息配置区</source>
            <translation>QSPI</translation>
        </message>
        <message>
            <source>qspi enable read status cmd</source>
            <translation>qspi enable read status cmd</translation>
        </message>
        <message>
            <source>rsta_cmd:</source>
            <translation>rsta_cmd:</translation>
        </message>
        <message>
            <source>qspi enable write status cmd</source>
            <translation>qspi enable write status cmd</translation>
        </message>
        <message>
            <source>wsta_cmd:</source>
            <translation>wsta_cmd:</translation>
        </message>
        <message>
            <source>spi nand qspi enable reg</source>
            <translation>spi nand qspi enable reg</translation>
        </message>
        <message>
            <source>sn_freg:</source>
            <translation>sn_freg:</translation>
        </message>
        <message>
            <source>qspi enable bit</source>
            <translation>qspi enable bit</translation>
        </message>
        <message>
            <source>qe_bit:</source>
            <translation>qe_bit:</translation>
        </message>
        <message>
            <source>qspi read instruction</source>
            <translation>qspi read instruction</translation>
        </message>
        <message>
            <source>instruction:</source>
            <translation>instruction:</translation>
        </message>
        <message>
            <source>qspi instruction lines</source>
            <translation>qspi instruction lines</translation>
        </message>
        <message>
            <source>ins_lines:</source>
            <translation>ins_lines:</translation>
        </message>
        <message>
            <source>qspi addr lines</source>
            <translation>qspi addr lines</translation>
        </message>
        <message>
            <source>addr_lines:</source>
            <translation>addr_lines:</translation>
        </message>
        <message>
            <source>qspi dummy cycles</source>
            <translation>qspi dummy cycles</translation>
        </message>
        <message>
            <source>dummy_cycles:</source>
            <translation>dummy_cycles:</translation>
        </message>
        <message>
            <source>qspi data lines</source>
            <translation>qspi data lines</translation>
        </message>
        <message>
            <source>data_lines:</source>
            <translation>data_lines:</translation>
        </message>
        <message>
            <source>SPI NAND 坏块信息</source>
            <translation>SPI NAND bad blocks</translation>
        </message>
        <message>
            <source>sn_badblock[8]:</source>
            <translation>sn_badblock[8]:</translation>
        </message>
        <message>
            <source>[0]</source>
            <translation>[0]</translation>
        </message>
        <message>
            <source>[1]</source>
            <translation>[1]</translation>
        </message>
        <message>
            <source>[2]</source>
            <translation>[2]</translation>
        </message>
        <message>
            <source>[3]</source>
            <translation>[3]</translation>
        </message>
        <message>
            <source>[4]</source>
            <translation>[4]</translation>
        </message>
        <message>
            <source>[5]</source>
            <translation>[5]</translation>
        </message>
        <message>
            <source>[6]</source>
            <translation>[6]</translation>
        </message>
        <message>
            <source>[7]</source>
            <translation>[7]</translation>
        </message>
        <message>
            <source>EMMC &amp;&amp; PLL Config</source>
            <translation>EMMC &amp;&amp; PLL Config</translation>
        </message>
        <message>
            <source>EMMC 信息配置区</source>
            <translation>eMMC</translation>
        </message>
        <message>
            <source>emmc_clk_freq:</source>
            <translation>emmc_clk_freq:</translation>
        </message>
        <message>
            <source>该项输入的值必须在0-127之间</source>
            <translation>The value must be between 0 and 127</translation>
        </message>
        <message>
            <source>drv delay:</source>
            <translation>drv delay:</translation>
        </message>
        <message>
            <source>该项输入的值只能是1、4、8</source>
            <translation>The value must be 1, 4 or 8</translation>
        </message>
        <message>
            <source>emmc_bus_width:</source>
            <translation>emmc_bus_width:</translation>
        </message>
        <message>
            <source>sample delay:</source>
            <translation>sample delay:</translation>
        </message>
        <message>
            <source>clk div</source>
            <translation>clk div</translation>
        </message>
        <message>
            <source>speed_mode:</source>
            <translation>speed_mode:</translation>
        </message>
        <message>
            <source>clk drv div</source>
            <translation>clk drv div</translation>
        </message>
        <message>
            <source>锁相环配置信息</source>
            <translation>PLL</translation>
        </message>
        <message>
            <source>buscfg_reg:</source>
            <translation>buscfg_reg:</translation>
        </message>
        <message>
            <source>pll_on_delay:</source>
            <translation>pll_on_delay:</translation>
        </message>
        <message>
            <source>cpupll_reg:</source>
            <translation>cpupll_reg:</translation>
        </message>
        <message>
            <source>ahbpll_reg:</source>
            <translation>ahbpll_reg:</translation>
        </message>
        <message>
            <source>ehse_src:</source>
            <translation>ehse_src:</translation>
        </message>
        <message>
            <source>该项输入的值只能是0、1、2</source>
            <translation>The value must be 0, 1 or 2</translation>
        </message>
        <message>
            <source>pll_off_delay:</source>
            <translation>pll_off_delay:</translation>
        </message>
        <message>
            <source>ehse_div:</source>
            <translation>ehse_div:</translation>
        </message>
        <message>
            <source>该项输入的值必须在1-32之间</source>
            <translation>The value must be between 1 and 32</translation>
        </message>
        <message>
            <source>efuse_delay:</source>
            <translation>efuse_delay:</translation>
        </message>
        <message>
            <source>Varnolt TK520 V</source>
            <translation>Varnolt TK520 V</translation>
        </message>
        <message>
            <source>二进制文件 (*.bin)</source>
            <translation>Binary files (*.bin)</translation>
        </message>
        <message>
            <source>flash_erase_gran 至少要为32字节, 否则会发生关键错误, 将使用默认值!</source>
            <translation>flash_erase_gran must be at least 32 bytes or the image breaks; the default value will be used!</translation>
        </message>
        <message>
            <source>密钥文件 (*.pem)</source>
            <translation>Key files (*.pem)</translation>
        </message>
        <message>
            <source>enc 密钥文件 (*.bin)</source>
            <translation>Enc key files (*.bin)</translation>
        </message>
        <message>
            <source>IV 文件 (*.bin)</source>
            <translation>IV files (*.bin)</translation>
        </message>
        <message>
            <source>镜像文件 (*.bin)</source>
            <translation>Image files (*.bin)</translation>
        </message>
        <message>
            <source>镜像密钥文件 (*.pem)</source>
            <translation>Image key files (*.pem)</translation>
        </message>
        <message>
            <source> 不得为空, 将使用默认值</source>
            <translation> must not be empty; the default value will be used</translation>
        </message>
        <message>
            <source>输入文件不得为空!</source>
            <translation>The input file must not be empty!</translation>
        </message>
        <message>
            <source>输入文件不存在!</source>
            <translation>The input file does not exist!</translation>
        </message>
        <message>
            <source>输入的路径 %1 是一个符号链接的循环!</source>
            <translation>The input path %1 is a loop of symbolic links!</translation>
        </message>
        <message>
            <source>随机数长度不得为0, 将使用默认值!</source>
            <translation>The random byte count must not be 0; the default value will be used!</translation>
        </message>
        <message>
            <source>哈希数据文件 (*.hash)</source>
            <translation>Hash files (*.hash)</translation>
        </message>
        <message>
            <source>cert 证书文件 (*.bin)</source>
            <translation>Cert files (*.bin)</translation>
        </message>
        <message>
            <source>处理过程中发生文件操作错误或内存分配失败</source>
            <translation>A file operation or a memory allocation failed while processing</translation>
        </message>
        <message>
            <source>无效的公钥哈希文件大小, 应为 32 字节</source>
            <translation>Invalid key hash file size; it must be 32 bytes</translation>
        </message>
        <message>
            <source>无效的加密密钥大小, 应为 16 或 32 字节</source>
            <translation>Invalid encryption key size: it must be 16 or 32 bytes</translation>
        </message>
        <message>
            <source>已加密的镜像文件需要指定 enc 密钥文件</source>
            <translation>An encrypted image file needs the enc key file</translation>
        </message>
        <message>
            <source>输入文件的路径不能为空!</source>
            <translation>The input file path must not be empty!</translation>
        </message>
        <message>
            <source>输出文件的路径不能为空!</source>
            <translation>The output file path must not be empty!</translation>
        </message>
        <message>
            <source>它是文件夹, 不是普通文件</source>
            <translation>it is a folder, not a regular file</translation>
        </message>
        <message>
            <source>它是 FIFO (命名管道), 不是普通文件</source>
            <translation>it is a FIFO (named pipe), not a regular file</translation>
        </message>
        <message>
            <source>它是套接字, 不是普通文件</source>
            <translation>it is a socket, not a regular file</translation>
        </message>
        <message>
            <source>它是设备, 不是普通文件</source>
            <translation>it is a device, not a regular file</translation>
        </message>
        <message>
            <source>无法打开或读取 (%1)</source>
            <translation>it cannot be opened or read (%1)</translation>
        </message>
        <message>
            <source>文件大于 %1 字节</source>
            <translation>it is larger than %1 bytes</translation>
        </message>
        <message>
            <source>其中有不是 UTF-8 的字节 (UTF-16 或二进制文件)</source>
            <translation>it holds bytes that are not UTF-8 (a UTF-16 or binary file)</translation>
        </message>
        <message>
            <source>无法作为 INI 文本载入</source>
            <translation>it cannot be loaded as INI text</translation>
        </message>
        <message>
            <source>未读取设置文件 %1: %2。</source>
            <translation>The settings file %1 was not read: %2.</translation>
        </message>
        <message>
            <source>窗口以默认值启动; 关闭时不会改动 %1, 各字段将保存到 %2。</source>
            <translation>The window starts with its defaults; on close, %1 is left as it is and the fields are saved to %2.</translation>
        </message>
        <message>
            <source>窗口以默认值启动; 关闭时不会改动 %1; %2 已存在, 因此不会保存各字段。</source>
            <translation>The window starts with its defaults; on close, %1 is left as it is; %2 already exists, so the fields are not saved.</translation>
        </message>
        <message>
            <source>令牌 PIN</source>
            <translation>Token PIN</translation>
        </message>
        <message>
            <source>请输入令牌 "%1" 的 PIN:</source>
            <translation>PIN of the token "%1":</translation>
        </message>
        <message>
            <source>烧录镜像, 其中的镜像: %1</source>
            <translation>burn image holding an image that is %1</translation>
        </message>
        <message>
            <source>镜像检查报告</source>
            <translation>Image check report</translation>
        </message>
        <message>
            <source>结果</source>
            <translation>Result</translation>
        </message>
        <message>
            <source>检查项</source>
            <translation>Check</translation>
        </message>
        <message>
            <source>读到</source>
            <translation>Found</translation>
        </message>
        <message>
            <source>应为</source>
            <translation>Expected</translation>
        </message>
        <message>
            <source>原因</source>
            <translation>Reason</translation>
        </message>
        <message>
            <source>字段</source>
            <translation>Field</translation>
        </message>
        <message>
            <source>值</source>
            <translation>Value</translation>
        </message>
        <message>
            <source>说明</source>
            <translation>Meaning</translation>
        </message>
        <message>
            <source>保存报告...</source>
            <translation>Save report...</translation>
        </message>
        <message>
            <source>保存检查报告 (JSON 文件), 与命令行工具的检查报告相同</source>
            <translation>Save the check report as a JSON file, the same document as the command-line tool's check report</translation>
        </message>
        <message>
            <source>保存字段报告...</source>
            <translation>Save fields...</translation>
        </message>
        <message>
            <source>保存各字段 (JSON 文件), 与命令行工具的字段报告相同</source>
            <translation>Save the fields as a JSON file, the same document as the command-line tool's field report</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>✔ 可以启动</source>
            <translation>✔ Will boot</translation>
        </message>
        <message>
            <source>✘ 不能启动</source>
            <translation>✘ Will not boot</translation>
        </message>
        <message>
            <source>BootROM 会拒绝此镜像: %1 未通过, 读到 %2, 应为 %3。</source>
            <translation>The boot ROM would refuse this image: %1 failed, found %2, expected %3.</translation>
        </message>
        <message>
            <source>BootROM 会拒绝此镜像: %1 未通过。</source>
            <translation>The boot ROM would refuse this image: %1 failed.</translation>
        </message>
        <message>
            <source>所做的 %1 项检查全部通过; %2 项因未指定公钥哈希文件而未检查。</source>
            <translation>All %1 checks made pass; %2 not checked, as no key hash file was given.</translation>
        </message>
        <message>
            <source>BootROM 的 %1 项检查全部通过。</source>
            <translation>All %1 checks of the boot ROM pass.</translation>
        </message>
        <message>
            <source>镜像状态: %1</source>
            <translation>Image state: %1</translation>
        </message>
        <message>
            <source>文件: %1</source>
            <translation>File: %1</translation>
        </message>
        <message>
            <source>选择输入文件</source>
            <translation>Choose input file</translation>
        </message>
        <message>
            <source>选择输出文件</source>
            <translation>Choose output file</translation>
        </message>
        <message>
            <source>提示</source>
            <translation>Information</translation>
        </message>
        <message>
            <source>错误</source>
            <translation>Error</translation>
        </message>
        <message>
            <source>警告</source>
            <translation>Warning</translation>
        </message>
        <message>
            <source>烧录头校验和</source>
            <translation>Burn header checksum</translation>
        </message>
        <message>
            <source>镜像偏移</source>
            <translation>Image offset</translation>
        </message>
        <message>
            <source>第二个烧录头</source>
            <translation>Second burn header</translation>
        </message>
        <message>
            <source>镜像头校验和</source>
            <translation>Image header checksum</translation>
        </message>
        <message>
            <source>镜像大小</source>
            <translation>Image size</translation>
        </message>
        <message>
            <source>AES 密钥长度</source>
            <translation>AES key size</translation>
        </message>
        <message>
            <source>镜像头认证标签</source>
            <translation>Header authentication tag</translation>
        </message>
        <message>
            <source>代码认证标签</source>
            <translation>Code authentication tag</translation>
        </message>
        <message>
            <source>证书常量</source>
            <translation>Certificate constants</translation>
        </message>
        <message>
            <source>根公钥哈希</source>
            <translation>Root key hash</translation>
        </message>
        <message>
            <source>证书签名</source>
            <translation>Certificate signature</translation>
        </message>
        <message>
            <source>镜像签名</source>
            <translation>Image signature</translation>
        </message>
        <message>
            <source>代码校验和</source>
            <translation>Code checksum</translation>
        </message>
        <message>
            <source>没有镜像头</source>
            <translation>no image header</translation>
        </message>
        <message>
            <source>未签名也未加密</source>
            <translation>plain (neither signed nor encrypted)</translation>
        </message>
        <message>
            <source>已签名</source>
            <translation>signed</translation>
        </message>
        <message>
            <source>已加密</source>
            <translation>encrypted</translation>
        </message>
        <message>
            <source>先签名后加密</source>
            <translation>signed then encrypted</translation>
        </message>
        <message>
            <source>先加密后签名</source>
            <translation>encrypted then signed</translation>
        </message>
        <message>
            <source>已签名并加密, 顺序无法确定</source>
            <translation>signed and encrypted, in an order that cannot be told</translation>
        </message>
        <message>
            <source>✔ 通过</source>
            <translation>✔ pass</translation>
        </message>
        <message>
            <source>✘ 失败</source>
            <translation>✘ fail</translation>
        </message>
        <message>
            <source>– 未检查</source>
            <translation>– not checked</translation>
        </message>
        <message>
            <source>JSON 文件 (*.json)</source>
            <translation>JSON files (*.json)</translation>
        </message>
        <message>
            <source>操作成功完成，已保存报告文件!</source>
            <translation>Done: the report file has been saved!</translation>
        </message>
        <message>
            <source>保存报告文件时发生错误</source>
            <translation>An error occurred while saving the report file</translation>
        </message>
        <message>
            <source>报告不能保存到被检查的文件, 未写入任何内容: %1</source>
            <translation>A report cannot be saved over a file the check read; nothing was written: %1</translation>
        </message>
        <message>
            <source>正在检查镜像: %1</source>
            <translation>Checking the image: %1</translation>
        </message>
        <message>
            <source>正在保存报告: %1</source>
            <translation>Saving the report: %1</translation>
        </message>
        <message>
            <source>请稍候</source>
            <translation>Please wait</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>正在取消...</source>
            <translation>Cancelling...</translation>
        </message>
        <message>
            <source>输入的镜像文件不存在!</source>
            <translation>The input image file does not exist!</translation>
        </message>
        <message>
            <source>操作成功完成，已输出烧录文件!</source>
            <translation>Done: the burn file has been written!</translation>
        </message>
        <message>
            <source>输出烧录文件时发生错误</source>
            <translation>Writing the burn file failed</translation>
        </message>
        <message>
            <source>输入的 root pri key 文件不存在!</source>
            <translation>The input root pri key file does not exist!</translation>
        </message>
        <message>
            <source>输入的 image pri key 文件不存在!</source>
            <translation>The input image pri key file does not exist!</translation>
        </message>
        <message>
            <source>操作成功完成，已输出证书文件!</source>
            <translation>Done: the certificate file has been written!</translation>
        </message>
        <message>
            <source>输出证书文件时发生错误</source>
            <translation>Writing the certificate file failed</translation>
        </message>
        <message>
            <source>操作成功完成，已输出加密镜像文件!</source>
            <translation>Done: the encrypted image file has been written!</translation>
        </message>
        <message>
            <source>无效的 IV 文件大小, 应大于或等于 24 字节</source>
            <translation>Invalid IV file size: it must be at least 24 bytes</translation>
        </message>
        <message>
            <source>输入的镜像文件已加密，无法重复处理</source>
            <translation>The input image file is already encrypted and cannot be processed again</translation>
        </message>
        <message>
            <source>输入镜像的头信息校验失败</source>
            <translation>The header of the input image failed its check</translation>
        </message>
        <message>
            <source>输入镜像的文件长度异常</source>
            <translation>The length of the input image file is wrong</translation>
        </message>
        <message>
            <source>已签名的镜像文件需要指定镜像密钥文件</source>
            <translation>A signed image file needs the image key file</translation>
        </message>
        <message>
            <source>加密操作过程中发生错误</source>
            <translation>Encryption failed</translation>
        </message>
        <message>
            <source>输入的 enc key 文件不存在!</source>
            <translation>The input enc key file does not exist!</translation>
        </message>
        <message>
            <source>输入的 IV 文件不存在!</source>
            <translation>The input IV file does not exist!</translation>
        </message>
        <message>
            <source>输入的镜像密钥文件不存在!</source>
            <translation>The input image key file does not exist!</translation>
        </message>
        <message>
            <source>输入的密钥文件不存在!</source>
            <translation>The input key file does not exist!</translation>
        </message>
        <message>
            <source>密钥数据文件 (*.dkey)</source>
            <translation>Key data files (*.dkey)</translation>
        </message>
        <message>
            <source>操作成功完成，已输出密钥数据文件!</source>
            <translation>Done: the key data file has been written!</translation>
        </message>
        <message>
            <source>输出密钥数据时发生错误</source>
            <translation>Writing the key data failed</translation>
        </message>
        <message>
            <source>操作成功完成，已输出新文件!</source>
            <translation>Done: the new file has been written!</translation>
        </message>
        <message>
            <source>读取输入文件失败, 该文件可能被占用!</source>
            <translation>Reading the input file failed; another program may be using it!</translation>
        </message>
        <message>
            <source>输入文件为空!</source>
            <translation>The input file is empty!</translation>
        </message>
        <message>
            <source>输入文件过大!</source>
            <translation>The input file is too large!</translation>
        </message>
        <message>
            <source>内存不足, 无法生成镜像文件!</source>
            <translation>Not enough memory to make the image file!</translation>
        </message>
        <message>
            <source>无法打开输出文件，文件可能被占用</source>
            <translation>Cannot open the output file; another program may be using it</translation>
        </message>
        <message>
            <source>输出文件头数据时发生错误</source>
            <translation>Writing the file header failed</translation>
        </message>
        <message>
            <source>输出 encrypt_info 数据时发生错误</source>
            <translation>Writing the encrypt_info data failed</translation>
        </message>
        <message>
            <source>输出 CODE 数据时发生错误</source>
            <translation>Writing the CODE data failed</translation>
        </message>
        <message>
            <source>操作成功完成，已输出密钥文件!</source>
            <translation>Done: the key file has been written!</translation>
        </message>
        <message>
            <source>输出随机数密钥时发生错误</source>
            <translation>Writing the random key failed</translation>
        </message>
        <message>
            <source>已输出密钥数据的C数组文件!</source>
            <translation>The key data C array file has been written!</translation>
        </message>
        <message>
            <source>输出密钥数据C数组文件时发生错误</source>
            <translation>Writing the key data C array file failed</translation>
        </message>
        <message>
            <source>操作成功完成，已输出公钥以及公钥哈希文件!</source>
            <translation>Done: the public key and its hash file have been written!</translation>
        </message>
        <message>
            <source>输出公钥或公钥哈希文件时发生错误</source>
            <translation>Writing the public key or its hash file failed</translation>
        </message>
        <message>
            <source>已输出公钥哈希数据的C数组文件!</source>
            <translation>The public key hash C array file has been written!</translation>
        </message>
        <message>
            <source>输出公钥哈希数据C数组文件时发生错误</source>
            <translation>Writing the public key hash C array file failed</translation>
        </message>
        <message>
            <source>输出 RSA 密钥时发生错误</source>
            <translation>Writing the RSA key failed</translation>
        </message>
        <message>
            <source>操作成功完成，已输出签名后的镜像文件!</source>
            <translation>Done: the signed image file has been written!</translation>
        </message>
        <message>
            <source>无效的 cert 证书大小, 应为 0x30C 字节</source>
            <translation>Invalid cert size: it must be 0x30C bytes</translation>
        </message>
        <message>
            <source>输入的镜像文件已签名，无法重复处理</source>
            <translation>The input image file is already signed and cannot be processed again</translation>
        </message>
        <message>
            <source>签名操作过程中发生错误</source>
            <translation>Signing failed</translation>
        </message>
        <message>
            <source>输入的 cert 证书文件不存在!</source>
            <translation>The input cert file does not exist!</translation>
        </message>
        <message>
            <source>输入的公钥哈希文件不存在!</source>
            <translation>The input key hash file does not exist!</translation>
        </message>
        <message>
            <source>无法读取镜像文件: %1</source>
            <translation>Cannot read the image file: %1</translation>
        </message>
        <message>
            <source>无法读取公钥哈希文件: %1</source>
            <translation>Cannot read the key hash file: %1</translation>
        </message>
        <message>
            <source>无法读取 AES 密钥文件: %1</source>
            <translation>Cannot read the AES key file: %1</translation>
        </message>
        <message>
            <source> 的输入不能为空!</source>
            <translation> must not be empty!</translation>
        </message>
        <message>
            <source> 的值超出范围!</source>
            <translation> is out of range!</translation>
        </message>
        <message>
            <source>spi clk freq 输入有误, 将使用默认值</source>
            <translation>spi clk freq is wrong; the default value will be used</translation>
        </message>
        <message>
            <source>emmc clk freq 输入有误, 将使用默认值</source>
            <translation>emmc clk freq is wrong; the default value will be used</translation>
        </message>
        <message>
            <source>spi sample delay 输入有误, 将使用默认值</source>
            <translation>spi sample delay is wrong; the default value will be used</translation>
        </message>
        <message>
            <source>ehse div 输入有误, 该值必须设定在1-32之间</source>
            <translation>ehse div is wrong: it must be between 1 and 32</translation>
        </message>
        <message>
            <source>无法打开 %1: %2</source>
            <translation>cannot open %1: %2</translation>
        </message>
        <message>
            <source>无法读取 %1: %2</source>
            <translation>cannot read %1: %2</translation>
        </message>
        <message>
            <source>无法创建 %1: %2</source>
            <translation>cannot create %1: %2</translation>
        </message>
        <message>
            <source>无法替换 %1: %2</source>
            <translation>cannot replace %1: %2</translation>
        </message>
        <message>
            <source>无法写入到 %1: %2</source>
            <translation>cannot write to %1: %2</translation>
        </message>
        <message>
            <source>无法写入 %1: %2</source>
            <translation>cannot write %1: %2</translation>
        </message>
        <message>
            <source>无法读取 %1 的大小: %2</source>
            <translation>cannot read the size of %1: %2</translation>
        </message>
        <message>
            <source>无法复制到 %1: %2</source>
            <translation>cannot copy into %1: %2</translation>
        </message>
        <message>
            <source>无法在 %1 中创建临时文件: %2</source>
            <translation>cannot create a spool file in %1: %2</translation>
        </message>
        <message>
            <source>输出文件名为空, 无法创建</source>
            <translation>cannot create an output with an empty name</translation>
        </message>
        <message>
            <source>%1 是 %2, 不是普通文件</source>
            <translation>%1 is %2, not a regular file</translation>
        </message>
        <message>
            <source>%1: 大于 %2 字节, 不是%3</source>
            <translation>%1: larger than %2 bytes, not %3</translation>
        </message>
        <message>
            <source>内存不足, 无法读取 %1</source>
            <translation>not enough memory to read %1</translation>
        </message>
        <message>
            <source>%1 只能容纳 %2 字节, 而输出有 %3 字节</source>
            <translation>%1 holds %2 bytes, the output is %3 bytes</translation>
        </message>
        <message>
            <source>%1 从偏移 %3 起只能容纳 %2 字节, 而输出有 %4 字节</source>
            <translation>%1 holds %2 bytes from offset %3, the output is %4 bytes</translation>
        </message>
        <message>
            <source>%1 就是密钥文件 %2; 未写入任何内容, 密钥保持不变</source>
            <translation>%1 is the key file %2; nothing written, so the key is kept</translation>
        </message>
        <message>
            <source>%1 就是输入文件 %2; 未写入任何内容, 输入文件保持不变</source>
            <translation>%1 is the input file %2; nothing written, so the input is kept</translation>
        </message>
        <message>
            <source>%1 和 %2 是同一个文件; 一个输出会覆盖另一个, 因此未写入任何内容</source>
            <translation>%1 and %2 name the same file; one output would replace the other, so nothing was written</translation>
        </message>
        <message>
            <source>%1: 文件为空; 需要 RSA 私钥 PEM 文件</source>
            <translation>%1: the file is empty; an RSA private key PEM file is needed</translation>
        </message>
        <message>
            <source>%1: 不是 PEM 文件; 需要 RSA 私钥 PEM 文件 ("PRIVATE KEY" 或 "RSA PRIVATE KEY")</source>
            <translation>%1: not a PEM file; an RSA private key PEM file ("PRIVATE KEY" or "RSA PRIVATE KEY") is needed</translation>
        </message>
        <message>
            <source>%1: "%2" PEM 块没有对应的 END 行 (文件是否不完整?)</source>
            <translation>%1: the "%2" PEM block has no matching END line (is the file cut short?)</translation>
        </message>
        <message>
            <source>%1: 不是 RSA 私钥 (PEM 块的标签为 "%2")</source>
            <translation>%1: not an RSA private key (a PEM block labelled "%2")</translation>
        </message>
        <message>
            <source>%1: 这是公钥; 需要 RSA 私钥</source>
            <translation>%1: a public key; an RSA private key is needed</translation>
        </message>
        <message>
            <source>%1: 不支持加密的私钥</source>
            <translation>%1: encrypted private keys are not supported</translation>
        </message>
        <message>
            <source>%1: PEM 块的 Base64 文本已损坏</source>
            <translation>%1: the PEM block's Base64 text is damaged</translation>
        </message>
        <message>
            <source>%1: PEM 块中的密钥数据已损坏或不完整</source>
            <translation>%1: the key data in the PEM block is damaged or cut short</translation>
        </message>
        <message>
            <source>%1: 不是 RSA 私钥 (%2)</source>
            <translation>%1: not an RSA private key (%2)</translation>
        </message>
        <message>
            <source>%1: 密钥有两个以上的素数; 需要两个素数的 RSA 密钥</source>
            <translation>%1: the key has more than two primes; a two-prime RSA key is needed</translation>
        </message>
        <message>
            <source>%1: 公钥指数 %2 不可用 (必须为奇数且至少为 3)</source>
            <translation>%1: public exponent %2 is not usable (it must be odd and at least 3)</translation>
        </message>
        <message>
            <source>%1: 密钥的各个数值不相配 (n 不等于 p*q, 或 e*d 模 p-1 和 q-1 不为 1)</source>
            <translation>%1: the key's numbers do not belong together (n is not p*q, or e*d is not 1 modulo p-1 and q-1)</translation>
        </message>
        <message>
            <source>%1: 模数为 %2 位; 需要 2048 位的 RSA 密钥</source>
            <translation>%1: the modulus has %2 bits; a 2048-bit RSA key is needed</translation>
        </message>
        <message>
            <source>%1: 公钥指数为 %2 位; 密钥证书最多容纳 32 位</source>
            <translation>%1: the public exponent has %2 bits; the key certificate holds at most 32</translation>
        </message>
        <message>
            <source>%1: 私钥指数为 %2 位; 2048 位 RSA 密钥的私钥指数为 2017 到 2048 位</source>
            <translation>%1: the private exponent has %2 bits; a 2048-bit RSA key's has 2017 to 2048</translation>
        </message>
        <message>
            <source>%1: 公钥无法签名; 请指定私钥, 或在别处制作的签名</source>
            <translation>%1: a public key cannot sign; give the private key or a signature made elsewhere</translation>
        </message>
        <message>
            <source>%1: 其中没有 "PUBLIC KEY" PEM 块 (SubjectPublicKeyInfo)</source>
            <translation>%1: no "PUBLIC KEY" PEM block (SubjectPublicKeyInfo) in it</translation>
        </message>
        <message>
            <source>%1: 该公钥不是 RSA 密钥</source>
            <translation>%1: the public key is not an RSA key</translation>
        </message>
        <message>
            <source>%1: 不是密钥证书中的镜像密钥 (其 n 和 e 与证书的镜像密钥字段不同); BootROM 会拒绝该镜像</source>
            <translation>%1: not the image key of the key certificate (its n and e differ from the certificate's image key fields); the boot ROM would reject the image</translation>
        </message>
        <message>
            <source>%1: %2 字节, 不是 16 或 32 字节的 AES 密钥</source>
            <translation>%1: %2 bytes, not an AES key of 16 or 32</translation>
        </message>
        <message>
            <source>%1 中是 %2 字节的 AES 密钥, 但镜像加密时所用密钥的 key_size 为 %3 字节</source>
            <translation>%1 holds a %2-byte AES key, but the image was encrypted with a key of key_size %3 bytes</translation>
        </message>
        <message>
            <source>镜像的 header_tag 无法用 %1 验证: 不是加密时所用的密钥, 或镜像头已被改动</source>
            <translation>the image's header_tag does not verify with %1: not the key it was encrypted with, or a changed header</translation>
        </message>
        <message>
            <source>镜像的 code_tag 无法用 %1 验证: 其加密的代码已被改动</source>
            <translation>the image's code_tag does not verify with %1: its encrypted code has been changed</translation>
        </message>
        <message>
            <source>%1: %2 字节, IV 文件至少应有 %3 字节</source>
            <translation>%1: %2 bytes, an IV file has at least %3</translation>
        </message>
        <message>
            <source>%1 短于 256 字节的镜像头; 只有镜像 (未签名、已签名或已加密) 才能为 BootROM 排布</source>
            <translation>%1 is shorter than the 256-byte image header; only an image (plain, signed or encrypted) can be laid out for the boot ROM</translation>
        </message>
        <message>
            <source>%1 不以镜像头标识 "IMGH" 开头; 只有镜像 (未签名、已签名或已加密) 才能为 BootROM 排布</source>
            <translation>%1 does not begin with the image header magic "IMGH"; only an image (plain, signed or encrypted) can be laid out for the boot ROM</translation>
        </message>
        <message>
            <source>%1 的镜像头 header_crc 不符; 只有镜像 (未签名、已签名或已加密) 才能为 BootROM 排布</source>
            <translation>%1 has an image header whose header_crc does not match; only an image (plain, signed or encrypted) can be laid out for the boot ROM</translation>
        </message>
        <message>
            <source>%1 的镜像头 flags 不属于任何镜像状态; 只有镜像 (未签名、已签名或已加密) 才能为 BootROM 排布</source>
            <translation>%1 has an image header with flags no image state has; only an image (plain, signed or encrypted) can be laid out for the boot ROM</translation>
        </message>
        <message>
            <source>%1 的大小与其镜像头的 code_length 和 flags 不符; 只有镜像 (未签名、已签名或已加密) 才能为 BootROM 排布</source>
            <translation>%1 has a size that does not fit its header's code_length and flags; only an image (plain, signed or encrypted) can be laid out for the boot ROM</translation>
        </message>
        <message>
            <source>%1 不是镜像: 它没有镜像头 (既无标识 "IMGH", header_crc 也不符); 原始程序需先加上前置头</source>
            <translation>%1 is not an image: it has no image header (neither the magic "IMGH" nor a matching header_crc); a raw program needs the pre-header first</translation>
        </message>
        <message>
            <source>%1 不是镜像: 其 %2 字节容不下 256 字节的镜像头; 原始程序需先加上前置头</source>
            <translation>%1 is not an image: its %2 bytes cannot hold the 256-byte image header; a raw program needs the pre-header first</translation>
        </message>
        <message>
            <source>程序文件 %1 为空</source>
            <translation>the program file %1 is empty</translation>
        </message>
        <message>
            <source>程序文件 %1 在读取时大小发生了变化</source>
            <translation>the program file %1 changed its size while it was read</translation>
        </message>
        <message>
            <source>%1: 令牌 %2 拒绝了该 PIN (PIN 错误)</source>
            <translation>%1: the token %2 refused the PIN (wrong PIN)</translation>
        </message>
        <message>
            <source>%1: 令牌 %2 已锁定其 PIN</source>
            <translation>%1: the token %2 has locked its PIN</translation>
        </message>
        <message>
            <source>%1: 无法登录令牌 %2: %3</source>
            <translation>%1: cannot log in to the token %2: %3</translation>
        </message>
        <message>
            <source>%1: 无法从 pin-source %2 读取 PIN</source>
            <translation>%1: cannot read the PIN from pin-source %2</translation>
        </message>
        <message>
            <source>%1: 没有匹配的令牌 (现有令牌: %2)</source>
            <translation>%1: no token matches (tokens present: %2)</translation>
        </message>
        <message>
            <source>%1: 没有匹配的令牌 (现有令牌: %2); %3</source>
            <translation>%1: no token matches (tokens present: %2); %3</translation>
        </message>
        <message>
            <source>%1: 没有与该 URI 匹配的模块</source>
            <translation>%1: no module matches the URI</translation>
        </message>
        <message>
            <source>%1: 有 %2 个令牌匹配 (%3); 请用 token= 指定其中一个</source>
            <translation>%1: %2 tokens match (%3); name one with token=</translation>
        </message>
        <message>
            <source>%1: 令牌 "%2" 上没有私钥匹配%3</source>
            <translation>%1: no private key on the token "%2" matches%3</translation>
        </message>
        <message>
            <source>%1: 令牌 "%2" 上有多个私钥匹配%3; 请用 object= 或 id= 指定其中一个</source>
            <translation>%1: more than one private key on the token "%2" matches%3; name one with object= or id=</translation>
        </message>
        <message>
            <source>%1: 无法与令牌 "%2" 建立会话: %3</source>
            <translation>%1: cannot open a session with the token "%2": %3</translation>
        </message>
        <message>
            <source>%1: 不是可用的 PKCS #11 URI: %2</source>
            <translation>%1: not a usable PKCS #11 URI: %2</translation>
        </message>
        <message>
            <source>%1: 该 URI 含有本程序不认识的属性; 它不会匹配任何密钥</source>
            <translation>%1: the URI has an attribute this program does not know; it would match no key</translation>
        </message>
        <message>
            <source>%1: 无法加载 PKCS #11 模块 %2: %3</source>
            <translation>%1: cannot load the PKCS #11 module %2: %3</translation>
        </message>
        <message>
            <source>%1: PKCS #11 模块 %2 未能启动: %3</source>
            <translation>%1: the PKCS #11 module %2 did not start: %3</translation>
        </message>
        <message>
            <source>%1: p11-kit 中没有配置 PKCS #11 模块; 请用 module-path= 指定一个</source>
            <translation>%1: no PKCS #11 module is configured with p11-kit; name one with module-path=</translation>
        </message>
        <message>
            <source>%1: 令牌未能签名: %2</source>
            <translation>%1: the token did not sign: %2</translation>
        </message>
        <message>
            <source>%1: 令牌的签名无法用其公钥验证</source>
            <translation>%1: the token's signature does not verify with its public key</translation>
        </message>
        <message>
            <source>内存不足</source>
            <translation>memory ran out</translation>
        </message>
        <message>
            <source>证书文件不是 780 (0x30C) 字节</source>
            <translation>the certificate file is not 780 (0x30C) bytes</translation>
        </message>
        <message>
            <source>镜像短于其 256 字节的镜像头</source>
            <translation>the image is shorter than its 256-byte header</translation>
        </message>
        <message>
            <source>镜像已签名</source>
            <translation>the image is already signed</translation>
        </message>
        <message>
            <source>镜像头校验和不符</source>
            <translation>the image header checksum does not match</translation>
        </message>
        <message>
            <source>镜像长度与其镜像头不符</source>
            <translation>the image length does not match its header</translation>
        </message>
        <message>
            <source>镜像已加密: 请指定其 AES 密钥文件</source>
            <translation>the image is encrypted: give its AES key file</translation>
        </message>
        <message>
            <source>AES 密钥文件既不是 16 字节也不是 32 字节</source>
            <translation>the AES key file is neither 16 nor 32 bytes</translation>
        </message>
        <message>
            <source>AES 密钥的长度与镜像的 key_size 不符</source>
            <translation>the AES key is not as long as the image's key_size</translation>
        </message>
        <message>
            <source>镜像的 header_tag 无法用该 AES 密钥验证</source>
            <translation>the image's header_tag does not verify with the AES key</translation>
        </message>
        <message>
            <source>生成新的 header_tag 时 AES-GCM 失败</source>
            <translation>AES-GCM failed while stamping the new header_tag</translation>
        </message>
        <message>
            <source>镜像密钥文件中没有可用的 RSA 私钥</source>
            <translation>the image key file holds no usable RSA private key</translation>
        </message>
        <message>
            <source>镜像密钥不是 2048 位的 RSA 密钥</source>
            <translation>the image key is not a 2048-bit RSA key</translation>
        </message>
        <message>
            <source>镜像密钥不是证书中的镜像密钥</source>
            <translation>the image key is not the certificate's image key</translation>
        </message>
        <message>
            <source>无法计算镜像摘要</source>
            <translation>the image digest could not be computed</translation>
        </message>
        <message>
            <source>无法生成镜像签名</source>
            <translation>the image signature could not be made</translation>
        </message>
        <message>
            <source>未给出路径</source>
            <translation>a path was not given</translation>
        </message>
        <message>
            <source>无法打开 AES 密钥文件</source>
            <translation>the AES key file could not be opened</translation>
        </message>
        <message>
            <source>无法打开 IV 文件</source>
            <translation>the IV file could not be opened</translation>
        </message>
        <message>
            <source>无法打开镜像</source>
            <translation>the image could not be opened</translation>
        </message>
        <message>
            <source>无法读取 AES 密钥文件</source>
            <translation>the AES key file could not be read</translation>
        </message>
        <message>
            <source>无法读取 IV 文件</source>
            <translation>the IV file could not be read</translation>
        </message>
        <message>
            <source>IV 文件短于 24 字节</source>
            <translation>the IV file is shorter than 24 bytes</translation>
        </message>
        <message>
            <source>无法读取镜像</source>
            <translation>the image could not be read</translation>
        </message>
        <message>
            <source>镜像已加密</source>
            <translation>the image is already encrypted</translation>
        </message>
        <message>
            <source>镜像已签名: 请指定其镜像密钥文件</source>
            <translation>the image is signed: give its image key file</translation>
        </message>
        <message>
            <source>无法打开镜像密钥文件</source>
            <translation>the image key file could not be opened</translation>
        </message>
        <message>
            <source>无法读取镜像密钥文件</source>
            <translation>the image key file could not be read</translation>
        </message>
        <message>
            <source>无法用该 AES 密钥设置 AES-GCM</source>
            <translation>AES-GCM could not be set up with the AES key</translation>
        </message>
        <message>
            <source>无法创建输出文件</source>
            <translation>the output could not be created</translation>
        </message>
        <message>
            <source>新签名的镜像摘要计算失败</source>
            <translation>the image digest of the new signature failed</translation>
        </message>
        <message>
            <source>无法生成新的镜像签名</source>
            <translation>the new image signature could not be made</translation>
        </message>
        <message>
            <source>AES-GCM 失败</source>
            <translation>AES-GCM failed</translation>
        </message>
        <message>
            <source>镜像文件无法打开</source>
            <translation>the image file cannot be opened</translation>
        </message>
        <message>
            <source>擦除单元必须能容纳 32 字节的烧录头</source>
            <translation>an erase unit must hold the 32-byte burn header</translation>
        </message>
        <message>
            <source>内存耗尽</source>
            <translation>out of memory</translation>
        </message>
        <message>
            <source>擦除单元和镜像超出了烧录镜像可寻址的 4 GiB</source>
            <translation>the erase units and the image exceed the 4 GiB a burn image can address</translation>
        </message>
        <message>
            <source>无法读取镜像文件</source>
            <translation>the image file could not be read</translation>
        </message>
        <message>
            <source>输出文件无法创建</source>
            <translation>the output cannot be created</translation>
        </message>
        <message>
            <source>CID 必须为 0 到 4</source>
            <translation>CID must be 0 to 4</translation>
        </message>
        <message>
            <source>无法打开根密钥文件</source>
            <translation>the root key file could not be opened</translation>
        </message>
        <message>
            <source>根密钥文件未能完整读取</source>
            <translation>the root key file could not be read in full</translation>
        </message>
        <message>
            <source>镜像密钥文件未能完整读取</source>
            <translation>the image key file could not be read in full</translation>
        </message>
        <message>
            <source>根密钥文件中没有可用的 RSA 私钥</source>
            <translation>the root key file holds no usable RSA private key</translation>
        </message>
        <message>
            <source>根密钥不是指数小于 2^32 的 RSA-2048 密钥</source>
            <translation>the root key is not an RSA-2048 key with an exponent below 2^32</translation>
        </message>
        <message>
            <source>镜像密钥不是指数小于 2^32 的 RSA-2048 密钥</source>
            <translation>the image key is not an RSA-2048 key with an exponent below 2^32</translation>
        </message>
        <message>
            <source>无法从密钥中取得其模数或指数</source>
            <translation>a key's modulus or exponent could not be taken from it</translation>
        </message>
        <message>
            <source>证书的 SHA-256 计算失败</source>
            <translation>SHA-256 over the certificate failed</translation>
        </message>
        <message>
            <source>根密钥无法对证书签名</source>
            <translation>the root key could not sign the certificate</translation>
        </message>
        <message>
            <source>根密钥的签名不是 256 字节</source>
            <translation>the root key's signature is not 256 bytes</translation>
        </message>
        <message>
            <source>无法创建证书文件</source>
            <translation>the certificate file could not be created</translation>
        </message>
        <message>
            <source>证书文件未能完整写入</source>
            <translation>the certificate file could not be written in full</translation>
        </message>
        <message>
            <source>镜像未签名: 没有证书也没有签名; 烧录了公钥哈希的 BootROM 会拒绝它</source>
            <translation>image is not signed: no certificate and no signature; a boot ROM with a burnt key hash refuses it</translation>
        </message>
        <message>
            <source>未检查: 镜像未签名, 未烧录公钥哈希的板子接受它 (未指定公钥哈希文件)</source>
            <translation>not checked: the image is not signed, which a board with no key hash burnt accepts (no key hash file given)</translation>
        </message>
        <message>
            <source>未检查: 无法定位镜像或该区域 (见上面的失败项)</source>
            <translation>not checked: the image or the area cannot be located (see the failures above)</translation>
        </message>
        <message>
            <source>未检查: 无法定位镜像或该区域</source>
            <translation>not checked: the image or the area cannot be located</translation>
        </message>
        <message>
            <source>未检查: 没有 AES 密钥</source>
            <translation>not checked: no AES key</translation>
        </message>
        <message>
            <source>未检查: 镜像已加密且 code_tag 未通过验证, 因此无法读取</source>
            <translation>not checked: it is encrypted and code_tag did not verify, so it cannot be read</translation>
        </message>
        <message>
            <source>无法计算</source>
            <translation>could not be computed</translation>
        </message>
        <message>
            <source>失败 (%1)</source>
            <translation>failed (%1)</translation>
        </message>
        <message>
            <source>code_length 和 flags %1 要求 %2 字节, 位于 %3 字节的擦除单元之后</source>
            <translation>code_length and flags %1 call for %2 bytes behind %3 bytes of erase units</translation>
        </message>
        <message>
            <source>code_length 和 flags %1 要求 %2 字节</source>
            <translation>code_length and flags %1 call for %2 bytes</translation>
        </message>
        <message>
            <source>%1, 超出了 BootROM 的 32 位大小所能容纳的范围 (%2)</source>
            <translation>%1, more than the boot ROM's 32-bit sizes hold (%2)</translation>
        </message>
        <message>
            <source>burn_crc %1 与烧录头第 0-27 字节相符</source>
            <translation>burn_crc %1 matches burn header bytes 0-27</translation>
        </message>
        <message>
            <source>burn_crc 为 %1, 但烧录头第 0-27 字节得出 %2</source>
            <translation>burn_crc %1, but burn header bytes 0-27 give %2</translation>
        </message>
        <message>
            <source>image_offset %1: 两个 %2 字节的擦除单元</source>
            <translation>image_offset %1: two erase units of %2 bytes</translation>
        </message>
        <message>
            <source>image_offset %1 为奇数、小于 64 或超出文件 (%2 字节): 找不到镜像</source>
            <translation>image_offset %1 is odd, below 64 or beyond the file (%2 bytes): the image cannot be found</translation>
        </message>
        <message>
            <source>位于 %1 的第二个擦除单元以相同的烧录头开头</source>
            <translation>the second erase unit at %1 starts with the same burn header</translation>
        </message>
        <message>
            <source>位于 %1 的烧录头与位于 0 的不同</source>
            <translation>the burn header at %1 differs from the one at 0</translation>
        </message>
        <message>
            <source>没有第二个烧录头: image_offset 在文件内给不出至少 32 字节的擦除单元</source>
            <translation>no second burn header: image_offset gives no erase unit of at least 32 bytes within the file</translation>
        </message>
        <message>
            <source>header_crc %1 与镜像头第 0-187 字节相符</source>
            <translation>header_crc %1 matches header bytes 0-187</translation>
        </message>
        <message>
            <source>header_crc 为 %1, 但镜像头第 0-187 字节得出 %2</source>
            <translation>header_crc %1, but header bytes 0-187 give %2</translation>
        </message>
        <message>
            <source>镜像只有 %1 字节, 不足其 256 字节的镜像头</source>
            <translation>the image has %1 bytes, fewer than its 256-byte header</translation>
        </message>
        <message>
            <source>%1 字节, 符合 code_length 和 flags %2 的要求</source>
            <translation>%1 bytes, as code_length and flags %2 call for</translation>
        </message>
        <message>
            <source>%1 字节, 但 code_length 和 flags %2 要求 %3 字节</source>
            <translation>%1 bytes, but code_length and flags %2 call for %3</translation>
        </message>
        <message>
            <source>flags %1 不是工具会写入的任何值 (0x00, 0x01, 0x14, 0x0C, 0x1C)</source>
            <translation>flags %1 is none of the values the tools write (0x00, 0x01, 0x14, 0x0C, 0x1C)</translation>
        </message>
        <message>
            <source>镜像只有 %1 字节, 不足 256 字节</source>
            <translation>the image has %1 bytes, fewer than 256</translation>
        </message>
        <message>
            <source>key_size %1 与 AES 密钥相符</source>
            <translation>key_size %1 matches the AES key</translation>
        </message>
        <message>
            <source>key_size 为 %1, 但 AES 密钥有 %2 字节</source>
            <translation>key_size %1, but the AES key has %2 bytes</translation>
        </message>
        <message>
            <source>header_tag 用此 AES 密钥认证了镜像头第 0-239 字节</source>
            <translation>header_tag authenticates header bytes 0-239 with this AES key</translation>
        </message>
        <message>
            <source>header_tag 未能认证镜像头第 0-239 字节: 是另一个 AES 密钥, 或镜像头已被改动</source>
            <translation>header_tag does not authenticate header bytes 0-239: another AES key, or changed header bytes</translation>
        </message>
        <message>
            <source>header_iv 之后的 4 个字节不是 00 00 00 01</source>
            <translation>the 4 bytes after header_iv are not 00 00 00 01</translation>
        </message>
        <message>
            <source>code_tag 认证了代码、证书和签名: 先签名, 后加密</source>
            <translation>code_tag authenticates the code, the certificate and the signature: signed, then encrypted</translation>
        </message>
        <message>
            <source>code_tag 认证了代码区: 先加密, 后签名</source>
            <translation>code_tag authenticates the code area: encrypted, then signed</translation>
        </message>
        <message>
            <source>code_tag 认证了代码区</source>
            <translation>code_tag authenticates the code area</translation>
        </message>
        <message>
            <source>code_tag 在两种顺序下都未能认证加密的字节: 是另一个 AES 密钥, 或字节已被改动</source>
            <translation>code_tag does not authenticate the encrypted bytes in either order: another AES key, or changed bytes</translation>
        </message>
        <message>
            <source>code_tag 未能认证加密的字节: 是另一个 AES 密钥, 或字节已被改动</source>
            <translation>code_tag does not authenticate the encrypted bytes: another AES key, or changed bytes</translation>
        </message>
        <message>
            <source>code_iv 之后的 4 个字节不是 00 00 00 01</source>
            <translation>the 4 bytes after code_iv are not 00 00 00 01</translation>
        </message>
        <message>
            <source>0x02, cid 掩码 %1, 0x43 0x4D</source>
            <translation>0x02, cid mask %1, 0x43 0x4D</translation>
        </message>
        <message>
            <source>第 0 字节为 %1, 而不是 0x02</source>
            <translation>byte 0 is %1, not 0x02</translation>
        </message>
        <message>
            <source>第 2-3 字节为 %1 %2, 而不是 0x43 0x4D</source>
            <translation>bytes 2-3 are %1 %2, not 0x43 0x4D</translation>
        </message>
        <message>
            <source>cid 掩码 %1 不是 0x00, 0x01, 0x03, 0x07, 0x0F 之一</source>
            <translation>cid mask %1 is none of 0x00, 0x01, 0x03, 0x07, 0x0F</translation>
        </message>
        <message>
            <source>证书第 264-523 字节 (根公钥) 的 SHA-256 等于公钥哈希</source>
            <translation>SHA-256 of certificate bytes 264-523 (the root key) equals the key hash</translation>
        </message>
        <message>
            <source>证书第 264-523 字节的 SHA-256 与公钥哈希不同: 证书指定的是另一个根密钥</source>
            <translation>SHA-256 of certificate bytes 264-523 differs from the key hash: the certificate names another root key</translation>
        </message>
        <message>
            <source>未检查 (页面上未指定公钥哈希文件)</source>
            <translation>not checked (no key hash file given on the page)</translation>
        </message>
        <message>
            <source>证书中的根密钥签署了证书第 0-523 字节</source>
            <translation>the certificate's root key signed certificate bytes 0-523</translation>
        </message>
        <message>
            <source>证书第 524-779 字节无法用证书中的根密钥验证</source>
            <translation>certificate bytes 524-779 do not verify with the certificate's root key</translation>
        </message>
        <message>
            <source>证书中根密钥的数值构不成 RSA 密钥</source>
            <translation>the certificate's root key numbers form no RSA key</translation>
        </message>
        <message>
            <source>root_e %1 不是可用的公钥指数 (奇数, 至少为 3): 用它任何签名都能通过验证</source>
            <translation>root_e %1 is not a usable public exponent (odd, at least 3): with it any signature would verify</translation>
        </message>
        <message>
            <source>加密前的镜像头 (encrypt_info 全为 0xFF)、代码和证书的明文</source>
            <translation>the header as it stood before encryption (encrypt_info all 0xFF), the code and the certificate, in clear</translation>
        </message>
        <message>
            <source>所存储的镜像头、代码区和证书</source>
            <translation>the header, the code area and the certificate as stored</translation>
        </message>
        <message>
            <source>证书中的镜像密钥签署了%1</source>
            <translation>the certificate's image key signed %1</translation>
        </message>
        <message>
            <source>镜像签名无法用证书中的镜像密钥对%1验证</source>
            <translation>the image signature does not verify with the certificate's image key over %1</translation>
        </message>
        <message>
            <source>证书中镜像密钥的数值构不成 RSA 密钥</source>
            <translation>the certificate's image key numbers form no RSA key</translation>
        </message>
        <message>
            <source>image_e %1 不是可用的公钥指数 (奇数, 至少为 3): 用它任何签名都能通过验证</source>
            <translation>image_e %1 is not a usable public exponent (odd, at least 3): with it any signature would verify</translation>
        </message>
        <message>
            <source>code_crc %1 与明文代码相符</source>
            <translation>code_crc %1 matches the code in clear</translation>
        </message>
        <message>
            <source>code_crc %1 与明文代码相符 (FLAG_CODE_CRC 未置位, 因此 BootROM 会跳过此项, 但预处理总会写入它)</source>
            <translation>code_crc %1 matches the code in clear (FLAG_CODE_CRC is clear, so the boot ROM skips it, but the pre-header always writes it)</translation>
        </message>
        <message>
            <source>code_crc 为 %1, 但明文代码得出 %2</source>
            <translation>code_crc %1, but the code in clear gives %2</translation>
        </message>
        <message>
            <source>code_crc 为 %1, 但明文代码得出 %2 (FLAG_CODE_CRC 未置位, 因此 BootROM 会跳过此项, 但预处理总会写入它)</source>
            <translation>code_crc %1, but the code in clear gives %2 (FLAG_CODE_CRC is clear, so the boot ROM skips it, but the pre-header always writes it)</translation>
        </message>
        <message>
            <source>未检查: 代码已加密且 code_tag 未通过验证</source>
            <translation>not checked: the code is encrypted and code_tag did not verify</translation>
        </message>
        <message>
            <source>烧录头</source>
            <translation>burn header</translation>
        </message>
        <message>
            <source>镜像头</source>
            <translation>image header</translation>
        </message>
        <message>
            <source>启动配置</source>
            <translation>boot configuration</translation>
        </message>
        <message>
            <source>证书</source>
            <translation>certificate</translation>
        </message>
        <message>
            <source>第二份烧录头</source>
            <translation>second copy</translation>
        </message>
        <message>
            <source>保留字节</source>
            <translation>reserved bytes</translation>
        </message>
        <message>
            <source>大小</source>
            <translation>size</translation>
        </message>
        <message>
            <source>状态</source>
            <translation>state</translation>
        </message>
        <message>
            <source>镜像</source>
            <translation>image</translation>
        </message>
        <message>
            <source>程序文件 %1 大于 %2 字节: 在 256 字节的镜像头之后补齐到 16 字节, 其镜像会超出 BootROM 的 32 位大小</source>
            <translation>the program file %1 is larger than %2 bytes: padded to 16 bytes behind the 256-byte header, its image would pass the boot ROM's 32-bit sizes</translation>
        </message>
        <message>
            <source>镜像的 code_tag 无法用该 AES 密钥验证; 未写入任何内容</source>
            <translation>the image's code_tag does not verify with the AES key; nothing written</translation>
        </message>
        <message>
            <source>镜像在其镜像头给出的长度之前就结束了; 未写入任何内容</source>
            <translation>the image ended before the length its header gives; nothing written</translation>
        </message>
        <message>
            <source>镜像超出了其镜像头给出的长度; 未写入任何内容</source>
            <translation>the image goes on past the length its header gives; nothing written</translation>
        </message>
        <message>
            <source>镜像密钥不是证书中的镜像密钥; 未写入任何内容</source>
            <translation>the image key is not the certificate's image key; nothing written</translation>
        </message>
        <message>
            <source>输出文件未能完整写入; 未写入任何内容</source>
            <translation>the output could not be written in full; nothing written</translation>
        </message>
        <message>
            <source>镜像未签名: 没有需要制作的签名; 未写入任何内容</source>
            <translation>the image is not signed: there is no signature to make; nothing written</translation>
        </message>
        <message>
            <source>输入的不是镜像 (未签名、已签名或已加密); 未写入任何内容</source>
            <translation>the input is not an image (plain, signed or encrypted); nothing written</translation>
        </message>
        <message>
            <source>输出文件未能写入; 原位置未放入任何内容</source>
            <translation>the output could not be written; nothing was put in its place</translation>
        </message>
        <message>
            <source>输出是其中一个密钥文件; 未写入任何内容</source>
            <translation>OUT is one of the key files; nothing was written</translation>
        </message>
        <message>
            <source>输出就是签名文件; 未写入任何内容</source>
            <translation>the output is the signature file; nothing was written</translation>
        </message>
        <message>
            <source>该签名不是根密钥对此证书的签名; 未写入任何内容</source>
            <translation>the signature is not the root key's over this certificate; nothing was written</translation>
        </message>
        <message>
            <source>内存中容纳不下根密钥文件</source>
            <translation>the root key file could not be held in memory</translation>
        </message>
        <message>
            <source>有一个输出就是根密钥文件; 未写入任何内容</source>
            <translation>an output is the root key file; nothing was written</translation>
        </message>
        <message>
            <source>两个输出指向同一个文件; 未写入任何内容</source>
            <translation>two outputs name one file; nothing was written</translation>
        </message>
        <message>
            <source>无法从根密钥中取得其模数或指数</source>
            <translation>the root key's modulus or exponent could not be taken from it</translation>
        </message>
        <message>
            <source>无法将公钥写成 PEM 文本</source>
            <translation>the public key could not be written as PEM text</translation>
        </message>
        <message>
            <source>无法创建公钥文件; 未写入任何内容</source>
            <translation>the public key file could not be created; nothing was written</translation>
        </message>
        <message>
            <source>公钥文件未能完整写入</source>
            <translation>the public key file could not be written in full</translation>
        </message>
        <message>
            <source>根密钥的 SHA-256 计算失败; 只写入了公钥</source>
            <translation>SHA-256 over the root key failed; only the public key was written</translation>
        </message>
        <message>
            <source>无法创建公钥哈希文件; 只写入了公钥</source>
            <translation>the key hash file could not be created; only the public key was written</translation>
        </message>
        <message>
            <source>公钥哈希文件未能完整写入; 只写入了公钥</source>
            <translation>the key hash file could not be written in full; only the public key was written</translation>
        </message>
        <message>
            <source>密钥在 PKCS #11 令牌上, 而令牌从不交出 .dkey 数组所需的私钥指数 d; 未写入任何内容</source>
            <translation>the key is on a PKCS #11 token, and the token never gives out the private exponent d, which the .dkey array needs; nothing was written</translation>
        </message>
        <message>
            <source>无法打开密钥文件</source>
            <translation>the key file could not be opened</translation>
        </message>
        <message>
            <source>内存中容纳不下密钥文件</source>
            <translation>the key file could not be held in memory</translation>
        </message>
        <message>
            <source>密钥文件未能完整读取</source>
            <translation>the key file could not be read in full</translation>
        </message>
        <message>
            <source>输出就是密钥文件; 未写入任何内容</source>
            <translation>OUT is the key file; nothing was written</translation>
        </message>
        <message>
            <source>密钥文件中没有可用的 RSA 私钥</source>
            <translation>the key file holds no usable RSA private key</translation>
        </message>
        <message>
            <source>密钥不是指数小于 2^32 的 RSA-2048 密钥</source>
            <translation>the key is not an RSA-2048 key with an exponent below 2^32</translation>
        </message>
        <message>
            <source>无法从密钥中取得私钥指数</source>
            <translation>the private exponent could not be taken from the key</translation>
        </message>
        <message>
            <source>未能创建输出文件</source>
            <translation>the output file could not be created</translation>
        </message>
        <message>
            <source>输出文件未能完整写入</source>
            <translation>the output file could not be written in full</translation>
        </message>
        <message>
            <source>系统的随机源失败; 未写入任何内容</source>
            <translation>the system's random source failed; nothing was written</translation>
        </message>
        <message>
            <source>无法设置随机数生成器</source>
            <translation>the random generator could not be set up</translation>
        </message>
        <message>
            <source>无法为随机数生成器提供种子</source>
            <translation>the random generator could not be seeded</translation>
        </message>
        <message>
            <source>不能用该指数生成密钥</source>
            <translation>the exponent is not one a key may be generated with</translation>
        </message>
        <message>
            <source>无法生成 RSA-2048 密钥对</source>
            <translation>no RSA-2048 key pair could be generated</translation>
        </message>
        <message>
            <source>无法将密钥写成 PEM 文本</source>
            <translation>the key could not be written as PEM text</translation>
        </message>
        <message>
            <source>无法创建密钥文件</source>
            <translation>the key file could not be created</translation>
        </message>
        <message>
            <source>其间输出路径上出现了一个文件, 已保留该文件</source>
            <translation>a file appeared at the output path meanwhile and was kept</translation>
        </message>
        <message>
            <source>密钥文件未能完整写入</source>
            <translation>the key file could not be written in full</translation>
        </message>
        <message>
            <source>内存中容纳不下这些字节</source>
            <translation>the bytes could not be held in memory</translation>
        </message>
        <message>
            <source>输出指向一个密钥文件; 未写入任何内容</source>
            <translation>the output names a key file; nothing written</translation>
        </message>
        <message>
            <source>输出指向其中一个输入文件; 未写入任何内容</source>
            <translation>the output names one of the inputs; nothing written</translation>
        </message>
        <message>
            <source>该签名不是证书中的镜像密钥对此镜像的签名; 未写入任何内容</source>
            <translation>the signature is not the certificate's image key's over this image; nothing written</translation>
        </message>
        <message>
            <source>相符</source>
            <translation>matches</translation>
        </message>
        <message>
            <source>与代码相符</source>
            <translation>matches the code</translation>
        </message>
        <message>
            <source>从未加密</source>
            <translation>never encrypted</translation>
        </message>
        <message>
            <source>不是 SPI NAND</source>
            <translation>not SPI NAND</translation>
        </message>
        <message>
            <source>指纹</source>
            <translation>fingerprint</translation>
        </message>
        <message>
            <source>无</source>
            <translation>none</translation>
        </message>
        <message>
            <source>文件内没有</source>
            <translation>none within the file</translation>
        </message>
        <message>
            <source>64 字节的 0xFF (未加密)</source>
            <translation>64 bytes of 0xFF (not encrypted)</translation>
        </message>
        <message>
            <source>与代码一起加密 (先签名后加密), 或已损坏</source>
            <translation>encrypted with the code (signed, then encrypted), or damaged</translation>
        </message>
        <message>
            <source>在大小所指的位置上没有</source>
            <translation>none where the size says it stands</translation>
        </message>
        <message>
            <source>以明文位于加密的代码之后 (先加密后签名)</source>
            <translation>in clear after the encrypted code (encrypted, then signed)</translation>
        </message>
        <message>
            <source>没有 cid 给出此掩码</source>
            <translation>no cid gives this mask</translation>
        </message>
        <message>
            <source>未检查: 代码已加密或不完整</source>
            <translation>not checked: the code is encrypted or cut short</translation>
        </message>
        <message>
            <source>烧录头指向文件之外</source>
            <translation>the burn header points outside the file</translation>
        </message>
        <message>
            <source>为奇数、小于 64 或超出文件: 那里没有镜像</source>
            <translation>odd, below 64 or beyond the file: no image there</translation>
        </message>
        <message>
            <source>未签名未加密</source>
            <translation>plain</translation>
        </message>
        <message>
            <source>已签名并加密</source>
            <translation>signed and encrypted</translation>
        </message>
        <message>
            <source>该文件不是镜像</source>
            <translation>the file is not an image</translation>
        </message>
        <message>
            <source>%1: 令牌 %2 需要 PIN: 请在 URI 中给出 pin-value 或 pin-source, 设置 VARNOLT_PKCS11_PIN, 或在终端中运行以便询问</source>
            <translation>%1: the token %2 needs its PIN: give pin-value or pin-source in the URI, set VARNOLT_PKCS11_PIN, or run on a terminal to be asked</translation>
        </message>
        <message>
            <source>%1: 令牌 %2 需要 PIN, 但没有可询问的终端; URI 中或 VARNOLT_PKCS11_PIN 中的 PIN 只用于所指定的那一个令牌</source>
            <translation>%1: the token %2 needs its PIN, and there is no terminal to ask it on; a PIN in the URI or in VARNOLT_PKCS11_PIN goes only to the one token named</translation>
        </message>
        <message>
            <source>%1: %2 (本次操作中已出现过; 不再重试)</source>
            <translation>%1: %2 (earlier in this operation; not tried again)</translation>
        </message>
        <message>
            <source>%1: 无法在其令牌上打开该密钥</source>
            <translation>%1: the key cannot be opened on its token</translation>
        </message>
        <message>
            <source>%1: 该密钥在 PKCS #11 令牌上, 令牌从不给出私有指数 d</source>
            <translation>%1: the key is on a PKCS #11 token, and the token never gives out the private exponent d</translation>
        </message>
        <message>
            <source>%1: 令牌 "%2" 查找密钥失败: %3</source>
            <translation>%1: the token "%2" failed the search for the key: %3</translation>
        </message>
        <message>
            <source>%1: 令牌不提供该密钥的模数和指数</source>
            <translation>%1: the token does not give the key's modulus and exponent</translation>
        </message>
        <message>
            <source>%1: 令牌不提供该密钥的类型</source>
            <translation>%1: the token does not tell the key's type</translation>
        </message>
        <message>
            <source>%1: 令牌上的密钥不是 RSA 密钥; BootROM 只接受 2048 位 RSA 密钥</source>
            <translation>%1: the token's key is not an RSA key; the boot ROM takes only 2048-bit RSA keys</translation>
        </message>
        <message>
            <source>%1: 令牌上密钥的公开指数为偶数、小于 3 或超过 32 位</source>
            <translation>%1: the token's key has a public exponent that is even, below 3 or wider than 32 bits</translation>
        </message>
        <message>
            <source>%1: 令牌给出的模数和指数构不成 RSA 密钥</source>
            <translation>%1: the token's modulus and exponent make no RSA key</translation>
        </message>
        <message>
            <source>%1: 令牌只能自行对被签名的字节做哈希后用此密钥签名 (CKM_SHA256_RSA_PKCS), 而此处只有其摘要</source>
            <translation>%1: the token signs with this key only by hashing the signed bytes itself (CKM_SHA256_RSA_PKCS), and only their digest is at hand here</translation>
        </message>
        <message>
            <source>%1: 与私钥 id 相同的公钥对象不是其另一半 (多余的公钥): 由它生成的公钥哈希或证书永远无法验证</source>
            <translation>%1: the public key object with the private key's id is not its other half (a stray public key): a key hash or certificate made from it would never verify</translation>
        </message>
        <message>
            <source>%1: URI 中有本程序不认识的属性; 它不会匹配任何密钥</source>
            <translation>%1: the URI has an attribute this program does not know; it would match no key</translation>
        </message>
        <message>
            <source>%1: %2 字节, 不是 %3 字节的密钥证书</source>
            <translation>%1: %2 bytes, not a key certificate of %3</translation>
        </message>
        <message>
            <source>%1 中有 %2 字节; 公钥哈希文件应为 32 字节</source>
            <translation>%1 holds %2 bytes; a key hash file has 32</translation>
        </message>
        <message>
            <source>%1 已加密 (FLAG_ENCRYPTED): 请指定其 AES 密钥</source>
            <translation>%1 is encrypted (FLAG_ENCRYPTED): give its AES key</translation>
        </message>
        <message>
            <source>无法读取 %1</source>
            <translation>cannot read %1</translation>
        </message>
        <message>
            <source>无法写入 %1</source>
            <translation>cannot write %1</translation>
        </message>
        <message>
            <source>内存不足</source>
            <translation>memory ran out</translation>
        </message>
        <message>
            <source>无法从系统的安全随机源取得 IV</source>
            <translation>cannot draw an IV from the system's secure random source</translation>
        </message>
        <message>
            <source>%1: 公钥无法签名; 请给出私钥或在别处做好的签名</source>
            <translation>%1: a public key cannot sign; give the private key or a signature made elsewhere</translation>
        </message>
    </context>
</TS>
